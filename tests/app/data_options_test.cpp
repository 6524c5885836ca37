// The data options of raw data opened in the window: the columns with their
// kinds, the method, the missing-value rule, the drop procedure and
// smoothing, as qalt-report's options give them, byte for byte.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "analysis_view.h"
#include "command_harness.h"
#include "data_options_dialog.h"
#include "gui_test_support.h"
#include "open_filters.h"
#include "tform1.h"
#include "warning_bar.h"

namespace {

const QString kDataFilter = openDialogFilters().value(1);
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

// Forty cases of four ordinal items (1 to 5) under an identifier and a
// group of text; a few values missing.
QByteArray SurveyData() {
  QByteArray text = "id,group,q1,q2,q3,q4\n";
  for (int k = 0; k < 40; ++k) {
    const int base = k % 5;
    auto item = [&](int shift) { return QByteArray::number(1 + (base + shift * (k % 3 == 0)) % 5); };
    text += "s" + QByteArray::number(k) + "," + (k % 2 ? "x" : "y") + "," + item(0) + "," + item(1) + "," +
            (k == 7 ? QByteArray("NA") : item(2)) + "," + (k == 11 ? QByteArray() : item(3)) + "\n";
  }
  return text;
}

QByteArray QaltReport(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral(QALT_REPORT_BINARY), arguments);
  if (!tool.waitForFinished(kDialogWaitMs) || tool.exitCode() != 0) {
    qWarning() << "qalt-report" << arguments << "failed:" << tool.readAllStandardError();
    return {};
  }
  return tool.readAllStandardOutput();
}

}  // namespace

class DataOptionsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  std::unique_ptr<QTemporaryDir> scratch;
  QString data;
  TForm1& form() { return harness->form(); }

  void openAsData() {
    harness->inspectDialog = [](QFileDialog& dialog) { dialog.selectNameFilter(kDataFilter); };
    harness->open(data);
    harness->inspectDialog = {};
  }

 private slots:
  void init() {
    scratch = std::make_unique<QTemporaryDir>();
    data = scratch->filePath(QStringLiteral("survey.csv"));
    WriteBytes(data, SurveyData());
    harness = std::make_unique<CommandHarness>();
    form().showNormal();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
  }
  void cleanup() { harness.reset(); }

  void columnsOfTextAreOfferedUnticked();
  void choicesGiveWhatQaltReportGives();
  void cancelLeavesTheWindowAsItWas();
  void choicesAreOfferedAgain();
};

void DataOptionsTest::columnsOfTextAreOfferedUnticked() {
  QStringList shown;
  QList<bool> ticked, tickable;
  harness->chooseDataOptions = [&](DataOptionsDialog& dialog) {
    for (int k = 0; k < dialog.columnList->count(); ++k) {
      const QListWidgetItem* item = dialog.columnList->item(k);
      shown << item->text();
      ticked << (item->checkState() == Qt::Checked);
      tickable << bool(item->flags() & Qt::ItemIsUserCheckable);
    }
    return true;
  };
  openAsData();
  QVERIFY(harness->reports.empty());
  QCOMPARE(ticked, (QList<bool>{false, false, true, true, true, true}));
  QCOMPARE(tickable, (QList<bool>{false, false, true, true, true, true}));
  QCOMPARE(shown.value(0), QStringLiteral("id: text (\"s0\" on line 2), not a variable"));
  QCOMPARE(shown.value(4), QStringLiteral("q3: 39 values, 5 distinct values"));
  // What a text column used to stop: the report of the four items.
  QVERIFY(form().lastSweep());
  QCOMPARE(form().lastSweep()->order, 4);
  // Two cases have a missing value: the status line and the summary say so.
  QCOMPARE(form().warningBar->note(), QStringLiteral("38 of 40 cases used; 2 left out for missing values."));
  ClickMenuItem(form(), form().miAnalysis);
  QVERIFY(form().analysisView->summaryText().contains(
      QStringLiteral("\nНаблюдений в данных: 40, из них с пропусками исключено: 2.\n")));
}

void DataOptionsTest::choicesGiveWhatQaltReportGives() {
  harness->chooseDataOptions = [](DataOptionsDialog& dialog) {
    dialog.methodBox->setCurrentIndex(
        dialog.methodBox->findText(QStringLiteral("Polychoric (ordinal items)")));
    dialog.missingBox->setCurrentIndex(1);
    dialog.columnList->item(5)->setCheckState(Qt::Unchecked);  // q4
    dialog.dropBox->setChecked(true);
    dialog.dropValue->setValue(0.5);
    dialog.smoothBox->setChecked(true);
    return true;
  };
  openAsData();
  QVERIFY(harness->reports.empty());
  ClickMenuItem(form(), form().miAnalysis);
  const QString exported = scratch->filePath(QStringLiteral("survey.json"));
  harness->exportAnalysis(kJsonFilter, exported);
  QVERIFY(harness->reports.empty());
  const QStringList options{"--method",     "polychoric", "--pairwise", "--columns", "q1-q3",
                            "--drop-below", "0.5",        "--smooth",   "--data",    data};
  const QByteArray json = QaltReport(QStringList{"--format", "json"} + options);
  QVERIFY(!json.isEmpty());
  QCOMPARE(FileBytes(exported), json);
  QCOMPARE(form().analysisView->summaryText().toUtf8(),
           QaltReport(QStringList{"--format", "summary", "--separator", ","} + options));
}

void DataOptionsTest::cancelLeavesTheWindowAsItWas() {
  harness->open(Fixture("example.txt"));
  const QString shown = form().meData->toPlainText();
  harness->chooseDataOptions = [](DataOptionsDialog&) { return false; };
  openAsData();
  QVERIFY(harness->reports.empty());
  QVERIFY(harness->dataOptionsSeen);
  QCOMPARE(form().meData->toPlainText(), shown);
  QCOMPARE(form().lastSweep()->order, 3);
}

void DataOptionsTest::choicesAreOfferedAgain() {
  harness->chooseDataOptions = [](DataOptionsDialog& dialog) {
    dialog.methodBox->setCurrentIndex(1);  // Spearman
    dialog.columnList->item(2)->setCheckState(Qt::Unchecked);
    return true;
  };
  openAsData();
  int method = -1;
  bool q1 = true, okWithOne = true;
  harness->chooseDataOptions = [&](DataOptionsDialog& dialog) {
    method = dialog.methodBox->currentIndex();
    q1 = dialog.columnList->item(2)->checkState() == Qt::Checked;
    // One variable left: OK waits for a second.
    dialog.columnList->item(3)->setCheckState(Qt::Unchecked);
    dialog.columnList->item(4)->setCheckState(Qt::Unchecked);
    okWithOne = dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled();
    return false;
  };
  openAsData();
  QCOMPARE(method, 1);
  QVERIFY(!q1);
  QVERIFY(!okWithOne);
}

QTEST_MAIN(DataOptionsTest)
#include "data_options_test.moc"
