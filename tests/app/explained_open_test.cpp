// Open on the matrices that really go wrong: a failed computation's error
// box keeps its message and caption and gains the explanation behind "Show
// Details...", and a doubtful report is warned of in the status line until
// the next Open.

#include <QLabel>
#include <QPushButton>

#include "command_harness.h"
#include "error_report.h"
#include "warning_bar.h"

namespace {

// A variable entered twice: variable 4 is variable 2 again.
const QByteArray kDuplicatedVariable = "4\r\n1 .5 .3 .5\r\n.5 1 .2 1\r\n.3 .2 1 .2\r\n.5 1 .2 1\r\n";
// Four uncorrelated items and their sum: singular, yet every pair computes.
const QByteArray kItemsAndSum =
    "5\r\n1 0 0 0 .5\r\n0 1 0 0 .5\r\n0 0 1 0 .5\r\n0 0 0 1 .5\r\n.5 .5 .5 .5 1\r\n";

const QString kDuplicatedExplanation = QStringLiteral(
    "Variables 2 and 4 are identical: the same variable entered twice.\n"
    "The computation stopped at the pair (2, 1): its partial correlation would need the square root of a "
    "negative number or zero divided by zero.");
const QStringList kSingularWarnings = {
    QStringLiteral(
        "The matrix is singular, so its partial correlations say nothing about the variables: 10 of "
        "the 10 print as 1.000 or -1.000."),
    QStringLiteral("Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * "
                   "variable 2 + 0.5 * variable 3 + 0.5 * variable 4."),
};

const QString kDataFilter = QStringLiteral("Data table (*.csv *.tsv *.txt)");

QString CliFixture(const char* name) {
  return QStringLiteral(QALT_CLI_DATA_DIR "/") + QString::fromUtf8(name);
}

const QString kSquareRootStop = QStringLiteral(
    ": its partial correlation would need the square root of a negative number or zero divided by zero.");

QAbstractButton* ButtonWithText(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class ExplainedOpenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }
  WarningBar& bar() { return *form().warningBar; }
  QString scratchFile(const char* name, const QByteArray& bytes) {
    const QString path = scratch.filePath(QString::fromUtf8(name));
    WriteBytes(path, bytes);
    return path;
  }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void failureExplainedInTheRealErrorBox();
  void failureExplainedToTheReport();
  void warningsInTheStatusLineUntilTheNextOpen();
  void warningDetailsInABoxLikeTheErrorReport();
  void slowReportsNoteBesideTheWarnings();
  void dataAndLongCombinationsInQaltReportsWords();
};

// Why a report took long is a remark after the warnings, not one of them:
// it shows the line by itself, without the warnings' Details button.
void ExplainedOpenTest::slowReportsNoteBesideTheWarnings() {
  const QString note = QStringLiteral(
      "The reference method computed 12 of 32640 pairs in 1.5 s: 12 near a "
      "rendering boundary.");
  form().showNote(note);
  QVERIFY(!bar().isHidden());
  QCOMPARE(bar().textLabel()->text(), note);
  QVERIFY(bar().detailsButton()->isHidden());
  QVERIFY(bar().warnings().isEmpty());
  form().showWarnings({QStringLiteral("A warning.")});
  QCOMPARE(bar().textLabel()->text(), QStringLiteral("A warning. ") + note);
  QVERIFY(!bar().detailsButton()->isHidden());
  QCOMPARE(bar().warnings(), QStringList{QStringLiteral("A warning.")});
  form().showWarnings({});
  form().showNote({});
  QVERIFY(bar().isHidden());
}

void ExplainedOpenTest::failureExplainedInTheRealErrorBox() {
  form().reportError = [this](const QString& message, const QString& details) {
    showErrorReport(&form(), message, details);
  };
  bool shown = false;
  AnswerNextMessageBox([&](QMessageBox& box) {
    shown = true;
    QCOMPARE(box.text(), QStringLiteral("Invalid floating point operation."));
    QCOMPARE(box.windowTitle(), QStringLiteral("QALT.FA-Test"));
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(box.detailedText(), kDuplicatedExplanation);
    QVERIFY(ButtonWithText(box, QStringLiteral("Show Details...")));
  });
  harness->open(scratchFile("duplicated.txt", kDuplicatedVariable));
  QVERIFY(shown);
  QVERIFY(!bar().isVisibleTo(&form()));
}

// The explanation comes with the failure of the arithmetic only; a file that
// does not read has none to give.
void ExplainedOpenTest::failureExplainedToTheReport() {
  harness->open(scratchFile("duplicated.txt", kDuplicatedVariable));
  harness->open(Fixture("decimal_comma.txt"));
  QCOMPARE(harness->reports.size(), 2u);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Invalid floating point operation"));
  QCOMPARE(harness->reports[0].details, kDuplicatedExplanation);
  QCOMPARE(harness->reports[1].message, QStringLiteral("Invalid numeric input"));
  QCOMPARE(harness->reports[1].details, QString());
}

void ExplainedOpenTest::warningsInTheStatusLineUntilTheNextOpen() {
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  harness->open(Fixture("example.txt"));
  QVERIFY(!bar().isVisible());  // a sound matrix: the window as it always was

  harness->open(scratchFile("items_and_sum.txt", kItemsAndSum));
  QVERIFY(harness->reports.empty());
  QVERIFY(bar().isVisible());
  QCOMPARE(bar().warnings(), kSingularWarnings);
  QCOMPARE(bar().textLabel()->text(), kSingularWarnings.join(' '));
  QVERIFY(bar().detailsButton()->isVisible());
  // Below the views, which keep the report.
  QVERIFY(bar().geometry().top() >= form().centralWidget()->geometry().bottom());

  // A cancelled Open keeps the report, and with it the warnings.
  harness->cancelOpen();
  QCOMPARE(bar().warnings(), kSingularWarnings);

  harness->open(Fixture("example.txt"));
  QVERIFY(!bar().isVisible());
  QCOMPARE(bar().warnings(), QStringList());
  QCOMPARE(bar().textLabel()->text(), QString());

  // A failed Open replaces the report as well.
  harness->open(scratchFile("items_and_sum.txt", kItemsAndSum));
  harness->open(Fixture("decimal_comma.txt"));
  QCOMPARE(harness->reports.size(), 1u);
  QVERIFY(!bar().isVisible());
}

void ExplainedOpenTest::warningDetailsInABoxLikeTheErrorReport() {
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  harness->open(scratchFile("items_and_sum.txt", kItemsAndSum));
  bool shown = false;
  AnswerNextMessageBox([&](QMessageBox& box) {
    shown = true;
    QCOMPARE(box.windowTitle(), QStringLiteral("QALT.FA-Test"));
    QCOMPARE(box.icon(), QMessageBox::Warning);
    QCOMPARE(box.textFormat(), Qt::PlainText);
    QCOMPARE(box.text(), kSingularWarnings.join('\n'));
  });
  QTest::mouseClick(bar().detailsButton(), Qt::LeftButton);
  QVERIFY(shown);
  QVERIFY(harness->reports.empty());
}

// Names as written, too few complete cases said first, and a combination of
// 39 terms cut to its eight largest: as qalt-report says them.
void ExplainedOpenTest::dataAndLongCombinationsInQaltReportsWords() {
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  harness->inspectDialog = [](QFileDialog& dialog) { dialog.selectNameFilter(kDataFilter); };
  harness->open(CliFixture("names_b_B_c.csv"));
  harness->open(CliFixture("listwise_3_of_20.csv"));
  QCOMPARE(harness->reports.size(), 2u);
  QCOMPARE(harness->reports[0].details,
           QStringLiteral("The variables b and c are identical: the same variable entered twice.\n"
                          "The computation stopped at the pair (2, 1) of B and b") +
               kSquareRootStop);
  QCOMPARE(harness->reports[1].message, QStringLiteral("Invalid floating point operation"));
  QCOMPARE(harness->reports[1].details.split('\n').first(),
           QStringLiteral("Only 3 of the 10 cases read have a value for every variable (listwise deletion), "
                          "fewer than the 20 variables, so the correlation matrix computed from them is "
                          "singular; qalt-report --pairwise computes each correlation from every case that "
                          "has both of its values."));

  harness->inspectDialog = [](QFileDialog& dialog) {
    dialog.selectNameFilter(QStringLiteral("Correlation matrix (*.txt *.csv *.tsv)"));
  };
  harness->open(CliFixture("combination_of_39.txt"));
  QCOMPARE(harness->reports.size(), 2u);
  QVERIFY(bar().isVisible());
  QCOMPARE(
      bar().warnings().value(1),
      QStringLiteral("Variable 40 is a linear combination of others: variable 40 = 0.3 * variable 4 - 0.3 "
                     "* variable 8 + 0.3 * variable 12 - 0.3 * variable 16 + 0.3 * variable 20 - 0.3 * "
                     "variable 24 + 0.3 * variable 28 - 0.3 * variable 32 + 31 more terms, with weights "
                     "from -0.05 to 0.1."));
}

QTEST_MAIN(ExplainedOpenTest)
#include "explained_open_test.moc"
