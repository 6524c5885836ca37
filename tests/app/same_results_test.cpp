// One table of inputs through the window and through qalt-report: the same
// analysis gives the same summary, the same JSON, the same warnings and the
// same failure in both.

#include <QCheckBox>
#include <QProcess>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "analysis_view.h"
#include "command_harness.h"
#include "core/error.h"
#include "gui_test_support.h"
#include "open_filters.h"
#include "tform1.h"
#include "warning_bar.h"

namespace {

const QString kDataFilter = openDialogFilters().value(1);
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

QString Input(const QString& name) {
  if (name.startsWith(QStringLiteral("cli/"))) return QStringLiteral(QALT_CLI_DATA_DIR "/") + name.mid(4);
  if (name.startsWith(QStringLiteral("sample/"))) return QStringLiteral(QALT_SAMPLE_DIR "/") + name.mid(7);
  return QStringLiteral(QALT_TEST_DATA_DIR "/") + name;
}

struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QStringList errorLines;  // standard error, without "qalt-report: "
};

ToolRun RunQaltReport(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral(QALT_REPORT_BINARY), arguments);
  ToolRun run;
  if (!tool.waitForFinished(kDialogWaitMs)) return run;
  run.exitCode = tool.exitCode();
  run.out = tool.readAllStandardOutput();
  for (const QString& line : QString::fromUtf8(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
    run.errorLines << (line.startsWith(QStringLiteral("qalt-report: ")) ? line.mid(13) : line);
  return run;
}

QStringList Warnings(const ToolRun& run) {
  QStringList warnings;
  for (const QString& line : run.errorLines)
    if (line.startsWith(QStringLiteral("warning: "))) warnings << line.mid(9);
  return warnings;
}

}  // namespace

class SameResultsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  std::unique_ptr<QTemporaryDir> scratch;
  TForm1& form() { return harness->form(); }
  AnalysisView& view() { return *form().analysisView; }

 private slots:
  void init() {
    scratch = std::make_unique<QTemporaryDir>();
    harness = std::make_unique<CommandHarness>();
    form().showNormal();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
  }
  void cleanup() { harness.reset(); }

  void windowAndQaltReportAgree_data();
  void windowAndQaltReportAgree();
  void numberOfFactorsAsQaltReportGivesIt();
};

void SameResultsTest::windowAndQaltReportAgree_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("data");      // opened under the data filter, given to --data
  QTest::addColumn<QString>("typed");  // in the Analysis view's field; --n

  // clang-format off
  QTest::newRow("matrix, no cases")        << "example.txt"                 << false << "";
  QTest::newRow("matrix, n = 50")          << "example.txt"                 << false << "50";
  QTest::newRow("too few cases")           << "example.txt"                 << false << "2";
  QTest::newRow("named, far tail")         << "sample/harman_physical8.csv" << false << "305";
  QTest::newRow("raw data")                << "cases.csv"                   << true  << "";
  QTest::newRow("listwise 3 of 20")        << "cli/listwise_3_of_20.csv"    << true  << "";
  QTest::newRow("items and their sum")     << "items_and_sum.txt"           << false << "100";
  QTest::newRow("indefinite: fails")       << "cli/indefinite.txt"          << false << "100";
  QTest::newRow("singular minor: fails")   << "singular_minor.txt"          << false << "40";
  QTest::newRow("identity: KMO fails")     << "cli/identity.txt"            << false << "";
  QTest::newRow("singular: fails")         << "cli/singular.txt"            << false << "";
  // clang-format on
}

void SameResultsTest::windowAndQaltReportAgree() {
  QFETCH(QString, file);
  QFETCH(bool, data);
  QFETCH(QString, typed);
  const QString path = Input(file);
  QStringList common{QStringLiteral("--separator"), QStringLiteral(",")};
  if (!typed.isEmpty()) common << QStringLiteral("--n") << typed;
  if (data) common << QStringLiteral("--data");
  const ToolRun summary = RunQaltReport(QStringList{"--format", "summary"} + common + QStringList{path});
  const ToolRun json = RunQaltReport(QStringList{"--format", "json"} + common + QStringList{path});

  if (data) harness->inspectDialog = [](QFileDialog& dialog) { dialog.selectNameFilter(kDataFilter); };
  harness->open(path);
  harness->inspectDialog = {};
  if (!harness->reports.empty()) {
    // The same failure, in the same words, with the same explanation.
    QCOMPARE(summary.exitCode, 1);
    QVERIFY(!summary.errorLines.isEmpty());
    const ReportSeen& failure = harness->reports.front();
    QStringList expected{QString::fromStdString(qalt::DisplayedMessage(failure.message.toStdString()))};
    if (!failure.details.isEmpty()) expected += failure.details.split('\n');
    QCOMPARE(summary.errorLines.mid(summary.errorLines.size() - expected.size()), expected);
    return;
  }
  QCOMPARE(summary.exitCode, 0);
  QCOMPARE(form().warningBar->warnings(), Warnings(summary));
  ClickMenuItem(form(), form().miAnalysis);
  QCOMPARE(form().frontPage(), form().analysisView);
  // Raw data bring their number of cases, which the field shows and keeps.
  QCOMPARE(view().casesField->isReadOnly(), data);
  if (!data) QTest::keyClicks(view().casesField, typed);
  QCOMPARE(view().summaryText().toUtf8(), summary.out);
  const QString exported = scratch->filePath(QStringLiteral("analysis.json"));
  harness->exportAnalysis(kJsonFilter, exported);
  QVERIFY(harness->reports.empty());
  QCOMPARE(FileBytes(exported), json.out);
}

// Ticked in the Analysis view, the number of factors is --factors's, for
// each number of cases typed, with its scree plot beside the heatmap.
void SameResultsTest::numberOfFactorsAsQaltReportGivesIt() {
  const QString path = Input(QStringLiteral("sample/harman_physical8.csv"));
  harness->open(path);
  ClickMenuItem(form(), form().miAnalysis);
  QVERIFY(view().screeSvg().isEmpty());
  view().factorsBox->setChecked(true);
  QVERIFY(harness->reports.empty());
  for (const QString& typed : {QStringLiteral("305"), QStringLiteral("30")}) {
    view().casesField->setText(typed);
    QVERIFY(harness->reports.empty());
    const QStringList options{"--factors", "--n", typed, "--separator", ",", path};
    const ToolRun summary = RunQaltReport(QStringList{"--format", "summary"} + options);
    QCOMPARE(summary.exitCode, 0);
    QCOMPARE(view().summaryText().toUtf8(), summary.out);
    QVERIFY(view().screeSvg().startsWith("<?xml") || view().screeSvg().startsWith("<svg"));
    const QString exported = scratch->filePath(QStringLiteral("factors.json"));
    harness->exportAnalysis(kJsonFilter, exported);
    QVERIFY(harness->reports.empty());
    QCOMPARE(FileBytes(exported), RunQaltReport(QStringList{"--format", "json"} + options).out);
  }
  QVERIFY(view().pictures->indexOf(view().scree) >= 0);
  view().factorsBox->setChecked(false);
  QVERIFY(!view().summaryText().contains(QStringLiteral("Число факторов")));
  QVERIFY(view().screeSvg().isEmpty());
}

QTEST_MAIN(SameResultsTest)
#include "same_results_test.moc"
