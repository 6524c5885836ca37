// The Analysis command and its view: when it is offered, how it sits among
// the Data and Result views, the summary with Bartlett's test (qalt-report's
// summary, byte for byte), the names on the heatmap's axes and in its
// tooltips, the heatmap's keys, Export of each kind, and the keyboard paths.

#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSplitter>
#include <QToolTip>
#include <cmath>

#include "command_harness.h"
#include "heatmap_widget.h"
#include "matrix/matrix_store.h"
#include "output/svg_heatmap.h"
#include "stats/sweep.h"
#include "warning_bar.h"

namespace {

const QString kSummaryFilter = QStringLiteral("Summary text (*.txt)");
const QString kSvgFilter = QStringLiteral("Heatmap SVG (*.svg)");
const QString kPngFilter = QStringLiteral("Heatmap PNG (*.png)");
const QString kJsonFilter = QStringLiteral("JSON (*.json)");
const QString kDataFilter = QStringLiteral("Data table (*.csv *.tsv *.txt)");

// The summary's line while the number of cases is not known.
const QString kNoBartlett =
    QStringLiteral("Критерий сферичности Бартлетта не вычислен: число наблюдений не указано.");

// A sample file shipped with the program.
QString Sample(const char* name) { return QStringLiteral(QALT_SAMPLE_DIR "/") + QString::fromUtf8(name); }

// What the built qalt-report writes on standard output with `arguments`;
// nothing (and a warning with its standard error) when it fails.
QByteArray QaltReportOutput(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral(QALT_REPORT_BINARY), arguments);
  if (!tool.waitForFinished(kDialogWaitMs) || tool.exitStatus() != QProcess::NormalExit ||
      tool.exitCode() != 0) {
    qWarning() << "qalt-report" << arguments << "failed:" << tool.readAllStandardError();
    return {};
  }
  return tool.readAllStandardOutput();
}

// Answers the next Open's dialog under `filter`, as a user who picked it would.
void ChooseFilter(CommandHarness& harness, const QString& filter) {
  harness.inspectDialog = [filter](QFileDialog& dialog) { dialog.selectNameFilter(filter); };
}

// The worked example's sweep computed afresh, apart from the window.
qalt::SweepRecord ExampleRecord(std::optional<std::int64_t> cases = std::nullopt) {
  qalt::MatrixStore store;
  qalt::LoadMatrixFile(QFile::encodeName(Fixture("example.txt")).toStdString(), store);
  qalt::SweepRecord record = qalt::RecordSweep(store);
  record.cases = cases;
  return record;
}

// The worked example with names, as a named input would bring it.
qalt::SweepRecord NamedExampleRecord() {
  qalt::MatrixStore store;
  store.MatrixOrder = 3;
  store.CorrMatrix = {{1.0, 0.6, 0.2}, {0.6, 1.0, 0.5}, {0.2, 0.5, 1.0}};
  store.VariableNames = {"height", "weight", "age"};
  return qalt::RecordSweep(store);
}

// The enabled items' first letters: O, S, D, R, A.
QString EnabledItems(TForm1& form) {
  QString enabled;
  for (QAction* item : {form.miOpen, form.miSave, form.miData, form.miResult, form.miAnalysis})
    if (item->isEnabled()) enabled += item->text().at(1);
  return enabled;
}

QAction* MenuItem(TForm1& form, const QString& caption) {
  for (QAction* item : form.MainMenu1->actions())
    if (item->text().remove('&') == caption) return item;
  return nullptr;
}

QImage DecodedPng(const QByteArray& bytes) { return QImage::fromData(bytes, "PNG"); }

void SendToolTipEvent(QWidget& widget, QPoint pos) {
  QHelpEvent help(QEvent::ToolTip, pos, widget.mapToGlobal(pos));
  QApplication::sendEvent(&widget, &help);
}

}  // namespace

class AnalysisViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  std::unique_ptr<QTemporaryDir> scratchFolder;
  QTemporaryDir& scratch() { return *scratchFolder; }
  TForm1& form() { return harness->form(); }
  AnalysisView& view() { return *form().analysisView; }

  void showActive() {
    form().showNormal();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
  }
  void openExampleAndAnalyse() { openAndAnalyse(Fixture("example.txt")); }
  void openAndAnalyse(const QString& path) {
    harness->open(path);
    QVERIFY(harness->reports.empty());
    ClickMenuItem(form(), form().miAnalysis);
    QCOMPARE(form().frontPage(), form().analysisView);
  }
  // "open FILE" (a fixture), "cancel" (Open with its dialog cancelled) or a
  // menu item's caption, clicked on the menu bar.
  void runStep(const QString& step);

 private slots:
  void init() {
    scratchFolder = std::make_unique<QTemporaryDir>();
    harness = std::make_unique<CommandHarness>();
    showActive();
  }
  void cleanup() { harness.reset(); }

  void offeredOnceAReportHasBeenComputed_data();
  void offeredOnceAReportHasBeenComputed();
  void notOfferedWhileOpenRuns();
  void viewsAndMenuItems_data();
  void viewsAndMenuItems();
  void summaryShowsEachVariablesAdequacy();
  void numberOfCasesBringsBartlettsTest_data();
  void numberOfCasesBringsBartlettsTest();
  void numberOfCasesStartsAsTheRecordKnowsIt();
  void farTailPValueReadsAsANumber();
  void summaryIsWhatQaltReportPrints_data();
  void summaryIsWhatQaltReportPrints();
  void summaryEndsWithTheStatusLinesWarnings();
  void providerGivesTheSummary();
  void namesOnTheAxesInTheTooltipsAndTheSummary();
  void heatmapTooltipNamesThePairAndItsValue_data();
  void heatmapTooltipNamesThePairAndItsValue();
  void heatmapArrowKeysMoveTheHighlightedCell_data();
  void heatmapArrowKeysMoveTheHighlightedCell();
  void viewFollowsTheWindowsSize();
  void summaryPaneGrowsToItsLinesUntilTheDividerIsMoved();
  void summaryPaneFollowsANewFilesLines();
  void exportWritesEachKind_data();
  void exportWritesEachKind();
  void exportProposesANameAndAddsTheFiltersSuffix();
  void exportFailureIsReportedAndLeavesNoFile();
  void exportCancelledWritesNothing();
  void keyboardOnly();
  void menuWorkedByKeyboardReachesAnalysis();
};

void AnalysisViewTest::runStep(const QString& step) {
  if (step.startsWith("open ")) harness->open(Fixture(qPrintable(step.mid(5))));
  else if (step == "cancel") harness->cancelOpen();
  else if (QAction* item = MenuItem(form(), step)) ClickMenuItem(form(), item);
  else QFAIL(qPrintable("unknown step " + step));
}

void AnalysisViewTest::offeredOnceAReportHasBeenComputed_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<bool>("offered");
  QTest::addColumn<int>("failures");

  QTest::newRow("start-up") << QStringList{} << false << 0;
  QTest::newRow("first Open cancelled") << QStringList{"cancel"} << false << 0;
  QTest::newRow("report computed") << QStringList{"open example.txt"} << true << 0;
  QTest::newRow("computed, then Open cancelled") << QStringList{"open example.txt", "cancel"} << true << 0;
  QTest::newRow("reading failed") << QStringList{"open decimal_comma.txt"} << false << 1;
  // The pairs before the failed one are computed, yet Data and Result stay
  // out of reach after a failure, and Analysis would lead to them.
  QTest::newRow("computation failed") << QStringList{"open singular_minor.txt"} << false << 1;
  QTest::newRow("computed, then another file failed")
      << QStringList{"open example.txt", "open singular_minor.txt"} << false << 1;
  QTest::newRow("computed, then a missing file")
      << QStringList{"open example.txt", "open missing.txt"} << false << 1;
  QTest::newRow("failed, then computed")
      << QStringList{"open singular_minor.txt", "open pair.txt"} << true << 1;
  QTest::newRow("failed, then Open cancelled")
      << QStringList{"open singular_minor.txt", "cancel"} << false << 1;
}

void AnalysisViewTest::offeredOnceAReportHasBeenComputed() {
  QFETCH(QStringList, steps);
  QFETCH(bool, offered);
  QFETCH(int, failures);
  for (const QString& step : steps) runStep(step);
  QCOMPARE(static_cast<int>(harness->reports.size()), failures);
  QCOMPARE(form().miAnalysis->isEnabled(), offered);
  QCOMPARE(form().lastSweep().has_value(), offered);
  if (offered) QVERIFY(form().lastSweep()->allPairsDone && form().lastSweep()->kmo);
  // A disabled item does nothing.
  ClickMenuItem(form(), form().miAnalysis);
  QCOMPARE(form().frontPage() == form().analysisView, offered);
}

void AnalysisViewTest::notOfferedWhileOpenRuns() {
  harness->open(Fixture("example.txt"));
  ClickMenuItem(form(), form().miAnalysis);
  std::optional<bool> offeredInDialog;
  harness->inspectDialog = [&](QFileDialog&) { offeredInDialog = form().miAnalysis->isEnabled(); };
  harness->cancelOpen();
  QCOMPARE(offeredInDialog, std::optional<bool>(false));
  // A cancelled Open keeps the view in front.
  QCOMPARE(form().frontPage(), form().analysisView);
}

void AnalysisViewTest::viewsAndMenuItems_data() {
  QTest::addColumn<QStringList>("steps");  // after the worked example was opened
  QTest::addColumn<QString>("front");      // "data", "result" or "analysis"
  QTest::addColumn<QString>("enabled");    // the enabled items' first letters

  QTest::newRow("after Open") << QStringList{} << "data"
                              << "OSRA";
  QTest::newRow("Analysis chosen") << QStringList{"Analysis"} << "analysis"
                                   << "OSDR";
  QTest::newRow("then Data") << QStringList{"Analysis", "Data"} << "data"
                             << "OSRA";
  QTest::newRow("then Result") << QStringList{"Analysis", "Result"} << "result"
                               << "OSDA";
  QTest::newRow("from Result") << QStringList{"Result", "Analysis"} << "analysis"
                               << "OSDR";
  QTest::newRow("round trip") << QStringList{"Analysis", "Data", "Result", "Analysis"} << "analysis"
                              << "OSDR";
  QTest::newRow("Open cancelled") << QStringList{"Analysis", "cancel"} << "analysis"
                                  << "OSDR";
  QTest::newRow("another file opened") << QStringList{"Analysis", "open pair.txt"} << "data"
                                       << "OSRA";
  QTest::newRow("another file failed") << QStringList{"Analysis", "open singular_minor.txt"} << "data"
                                       << "OS";
}

void AnalysisViewTest::viewsAndMenuItems() {
  QFETCH(QStringList, steps);
  QFETCH(QString, front);
  QFETCH(QString, enabled);
  harness->open(Fixture("example.txt"));
  for (const QString& step : steps) runStep(step);
  QWidget* expected = front == "data"     ? static_cast<QWidget*>(form().meData)
                      : front == "result" ? static_cast<QWidget*>(form().meResult)
                                          : form().analysisView;
  QCOMPARE(form().frontPage(), expected);
  QVERIFY(expected->isVisible());
  QCOMPARE(EnabledItems(form()), enabled);
  // The text views' own accessor names no view while Analysis is in front.
  QCOMPARE(form().frontView() == nullptr, front == "analysis");
}

void AnalysisViewTest::summaryShowsEachVariablesAdequacy() {
  openExampleAndAnalyse();
  // MSA from the inverse of R by hand (numpy): 0.52080, 0.51164, 0.53127;
  // KMO 0.51872. The numbers take the window's separator, the comma here.
  const QStringList lines = view().summaryView->toPlainText().split('\n');
  QVERIFY(view().summaryView->isReadOnly());
  // The report views' fixed-pitch font keeps the table's columns.
  QCOMPARE(view().summaryView->font(), form().meData->font());
  for (const QString& row : {QStringLiteral("1  0,521  плохо"), QStringLiteral("2  0,512  плохо"),
                             QStringLiteral("3  0,531  плохо")})
    QVERIFY2(lines.contains(row), qPrintable(lines.join('\n')));
  QVERIFY(lines.contains(QStringLiteral("КМО = 0,519 (плохо)")));
  QVERIFY(lines.contains(kNoBartlett));
  QVERIFY(!view().summaryText().contains(QStringLiteral("χ²")));
  QCOMPARE(view().summaryView->toPlainText(), view().summaryText());
}

void AnalysisViewTest::numberOfCasesBringsBartlettsTest_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("field");     // what the field then holds
  QTest::addColumn<QString>("expected");  // the summary's line of Bartlett's test

  // chi2 = -(50 - 1 - 11/6) ln det R = 35.6119, df = 3; the tail by its
  // closed form for 3 degrees of freedom: 9.0455e-08.
  const QString n50 =
      QStringLiteral("Критерий сферичности Бартлетта (n = 50): χ² = 35,612, df = 3, p = 9,05e-08");
  const QString tooFew = QStringLiteral(
      "Критерий сферичности Бартлетта не вычислен: слишком мало наблюдений: n - 1 - (2p + 5) / 6 = -0,833 не "
      "больше нуля.");
  // clang-format off
  QTest::newRow("n = 50")               << "50"  << "50" << n50;
  QTest::newRow("too few cases")        << "2"   << "2"  << tooFew;
  QTest::newRow("letters refused")      << "abc" << ""   << kNoBartlett;
  QTest::newRow("zero refused")         << "0"   << ""   << kNoBartlett;
  QTest::newRow("leading zero refused") << "050" << "50" << n50;
  // clang-format on
}

void AnalysisViewTest::numberOfCasesBringsBartlettsTest() {
  QFETCH(QString, typed);
  QFETCH(QString, field);
  QFETCH(QString, expected);
  openExampleAndAnalyse();
  QTest::keyClicks(view().casesField, typed);
  QCOMPARE(view().casesField->text(), field);
  const QStringList lines = view().summaryText().split('\n');
  QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
  const QString counted = field.isEmpty() ? QStringLiteral("не указано") : field;
  QVERIFY(lines.contains(QStringLiteral("Переменных: 3, наблюдений: ") + counted));
  // Emptied again, the test goes.
  view().casesField->clear();
  QVERIFY(view().summaryText().split('\n').contains(kNoBartlett));
  QVERIFY(!view().summaryText().contains(QStringLiteral("χ²")));
}

void AnalysisViewTest::numberOfCasesStartsAsTheRecordKnowsIt() {
  openExampleAndAnalyse();
  view().casesField->setText(QStringLiteral("12"));
  // Raw data bring their number of cases: the six complete ones.
  ChooseFilter(*harness, kDataFilter);
  openAndAnalyse(Fixture("cases.csv"));
  harness->inspectDialog = {};
  QCOMPARE(view().casesField->text(), QStringLiteral("6"));
  const QString withData =
      QStringLiteral("Критерий сферичности Бартлетта (n = 6): χ² = 3,886, df = 3, p = 0,274\n");
  QVERIFY2(view().summaryText().contains(withData), qPrintable(view().summaryText()));
  // The field decides, even over the data's own number.
  view().casesField->clear();
  QVERIFY(view().summaryText().contains(kNoBartlett + QLatin1Char('\n')));
  QVERIFY(view().summaryText().contains(QStringLiteral("наблюдений: не указано\n")));
  // A matrix file knows none.
  view().casesField->setText(QStringLiteral("6"));
  openExampleAndAnalyse();
  QVERIFY(view().casesField->text().isEmpty());
  QVERIFY(view().summaryText().contains(kNoBartlett + QLatin1Char('\n')));
}

void AnalysisViewTest::farTailPValueReadsAsANumber() {
  // Harman's eight physical measurements of 305 girls: R's psych
  // cortest.bartlett gives chi2 = 2085.740478, df = 28, and pchisq's log
  // tail log10 p = -423.4646, below the smallest double.
  openAndAnalyse(Sample("harman_physical8.csv"));
  QTest::keyClicks(view().casesField, QStringLiteral("305"));
  const QStringList lines = view().summaryText().split('\n');
  QVERIFY2(lines.contains(QStringLiteral(
               "Критерий сферичности Бартлетта (n = 305): χ² = 2085,740, df = 28, p = 3,43e-424")),
           qPrintable(lines.join('\n')));
  QVERIFY(lines.contains(QStringLiteral("КМО = 0,845 (хорошо)")));
}

void AnalysisViewTest::summaryIsWhatQaltReportPrints_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("data");      // opened under the data filter, given to --data
  QTest::addColumn<QString>("typed");  // in the field; --n
  QTest::addColumn<QString>("separator");

  const QString example = Fixture("example.txt");
  const QString harman = Sample("harman_physical8.csv");
  // clang-format off
  QTest::newRow("no cases")            << example           << false << ""    << ",";
  QTest::newRow("n = 50")              << example           << false << "50"  << ",";
  QTest::newRow("full stop")           << example           << false << "50"  << ".";
  QTest::newRow("too few cases")       << example           << false << "2"   << ",";
  QTest::newRow("named, far tail")     << harman            << false << "305" << ",";
  QTest::newRow("named, full stop"   ) << harman            << false << "305" << ".";
  QTest::newRow("raw data")            << Fixture("cases.csv") << true << ""  << ",";
  // clang-format on
}

void AnalysisViewTest::summaryIsWhatQaltReportPrints() {
  QFETCH(QString, file);
  QFETCH(bool, data);
  QFETCH(QString, typed);
  QFETCH(QString, separator);
  form().decimalSeparator = separator.toStdString();
  if (data) ChooseFilter(*harness, kDataFilter);
  openAndAnalyse(file);
  QTest::keyClicks(view().casesField, typed);
  QStringList arguments{QStringLiteral("--format"), QStringLiteral("summary"), QStringLiteral("--separator"),
                        separator};
  if (!typed.isEmpty()) arguments << QStringLiteral("--n") << typed;
  if (data) arguments << QStringLiteral("--data");
  const QByteArray printed = QaltReportOutput(arguments << file);
  QVERIFY(!printed.isEmpty());
  QCOMPARE(view().summaryText().toUtf8(), printed);
}

// qalt-report prints its warnings on standard error; the window's summary
// ends with them, as the status line words them.
void AnalysisViewTest::summaryEndsWithTheStatusLinesWarnings() {
  // Four uncorrelated items and their sum: singular, yet every pair computes.
  const QString path = scratch().filePath(QStringLiteral("items_and_sum.txt"));
  WriteBytes(path, "5\r\n1 0 0 0 .5\r\n0 1 0 0 .5\r\n0 0 1 0 .5\r\n0 0 0 1 .5\r\n.5 .5 .5 .5 1\r\n");
  openAndAnalyse(path);
  const QStringList warnings = form().warningBar->warnings();
  QCOMPARE(warnings.size(), 2);
  QString block = QStringLiteral("\nПредупреждения:\n");
  for (const QString& warning : warnings) block += QStringLiteral("  ") + warning + QLatin1Char('\n');
  const QString summary = view().summaryText();
  QVERIFY2(summary.endsWith(block), qPrintable(summary));
  const QByteArray printed = QaltReportOutput({QStringLiteral("--format"), QStringLiteral("summary"),
                                               QStringLiteral("--separator"), QStringLiteral(","), path});
  // qalt-report's summary ends with the same warnings (and prints them on
  // standard error as well).
  QCOMPARE(summary.toUtf8(), printed);
}

void AnalysisViewTest::providerGivesTheSummary() {
  std::vector<std::optional<std::int64_t>> asked;
  view().setSummaryProvider([&](const qalt::SweepRecord& record, std::optional<std::int64_t> cases) {
    asked.push_back(cases);
    return QStringLiteral("order %1\n").arg(record.order);
  });
  openExampleAndAnalyse();
  QCOMPARE(view().summaryView->toPlainText(), QStringLiteral("order 3\n"));
  QTest::keyClicks(view().casesField, QStringLiteral("7"));
  QCOMPARE(asked.back(), std::optional<std::int64_t>(7));
}

void AnalysisViewTest::namesOnTheAxesInTheTooltipsAndTheSummary() {
  // An R-style correlation matrix, write.csv(cor(x)), names in its header and
  // first column; names longer than 16 characters are cut on the axes only.
  openAndAnalyse(Fixture("named_example.csv"));
  HeatmapWidget& heatmap = *view().heatmap;
  QCOMPARE(heatmap.order(), 3);
  const QStringList axes{heatmap.axisLabel(0), heatmap.axisLabel(1), heatmap.axisLabel(2)};
  QCOMPARE(axes, (QStringList{"height", "weight", QStringLiteral("age in whole ye…")}));
  // The partial correlations by hand (numpy): 0.58926, -0.14434, 0.48479.
  SendToolTipEvent(heatmap, heatmap.cellRect({2, 1}).center());
  // The window's numbers take the report's separator, a comma here.
  QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QStringLiteral("p(age in whole years, weight) = 0,485"),
                            kSettleWaitMs);
  QToolTip::hideText();
  heatmap.setFocus();
  QTest::keyClick(&heatmap, Qt::Key_Down);
  QCOMPARE(view().cellStatus->text(), QStringLiteral("p(age in whole years, height) = -0,144"));
  QToolTip::hideText();
  const QStringList lines = view().summaryText().split('\n');
  for (const QString& row : {QStringLiteral("№  Имя                   MSA  Оценка"),
                             QStringLiteral("1  height              0,521  плохо"),
                             QStringLiteral("2  weight              0,512  плохо"),
                             QStringLiteral("3  age in whole years  0,531  плохо")})
    QVERIFY2(lines.contains(row), qPrintable(lines.join('\n')));
}

void AnalysisViewTest::heatmapTooltipNamesThePairAndItsValue_data() {
  QTest::addColumn<int>("i");
  QTest::addColumn<int>("j");
  QTest::addColumn<QString>("tip");  // empty: no tooltip

  // The partial correlations by hand (numpy): 0.58926, -0.14434, 0.48479.
  QTest::newRow("weight, height") << 1 << 0 << "p(weight, height) = 0.589";
  QTest::newRow("age, height") << 2 << 0 << "p(age, height) = -0.144";
  QTest::newRow("age, weight") << 2 << 1 << "p(age, weight) = 0.485";
  QTest::newRow("on the diagonal") << 1 << 1 << "";
  QTest::newRow("above it") << 1 << 2 << "";
}

void AnalysisViewTest::heatmapTooltipNamesThePairAndItsValue() {
  QFETCH(int, i);
  QFETCH(int, j);
  QFETCH(QString, tip);
  HeatmapWidget heatmap;
  heatmap.setRecord(NamedExampleRecord());
  heatmap.resize(500, 400);
  heatmap.show();
  QVERIFY(QTest::qWaitForWindowExposed(&heatmap));
  // A cell above the diagonal lies where the triangle's cells would be.
  const QRect below = heatmap.cellRect({2, 0});
  const QRect cell = below.translated((j - 0) * below.width(), (i - 2) * below.height());
  SendToolTipEvent(heatmap, cell.center());
  if (tip.isEmpty()) {
    QVERIFY(!heatmap.cellAt(cell.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), kSettleWaitMs);
    return;
  }
  QCOMPARE(heatmap.cellAt(cell.center()), std::optional<HeatmapCell>(HeatmapCell{i, j}));
  QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), tip, kSettleWaitMs);
  QToolTip::hideText();
}

void AnalysisViewTest::heatmapArrowKeysMoveTheHighlightedCell_data() {
  QTest::addColumn<QString>("keys");  // L R U D H(ome) E(nd)
  QTest::addColumn<int>("i");
  QTest::addColumn<int>("j");

  QTest::newRow("starts at the first cell") << "" << 1 << 0;
  QTest::newRow("down") << "D" << 2 << 0;
  QTest::newRow("down, right") << "DR" << 2 << 1;
  QTest::newRow("right stops at the diagonal") << "RDRR" << 2 << 1;
  QTest::newRow("up stops at the diagonal") << "DRU" << 2 << 1;
  QTest::newRow("left stops at the first column") << "DLL" << 2 << 0;
  QTest::newRow("down stops at the last row") << "DDDD" << 3 << 0;
  QTest::newRow("end and home") << "DDE" << 3 << 2;
  QTest::newRow("home") << "DDEH" << 3 << 0;
  QTest::newRow("up to the top") << "DDUUU" << 1 << 0;
}

void AnalysisViewTest::heatmapArrowKeysMoveTheHighlightedCell() {
  QFETCH(QString, keys);
  QFETCH(int, i);
  QFETCH(int, j);
  qalt::MatrixStore store;
  store.MatrixOrder = 4;
  store.CorrMatrix = {{1, 0.5, 0.3, 0.2}, {0.5, 1, 0.4, 0.1}, {0.3, 0.4, 1, 0.6}, {0.2, 0.1, 0.6, 1}};
  view().showRecord(qalt::RecordSweep(store));
  view().resize(800, 500);
  view().show();
  QVERIFY(QTest::qWaitForWindowActive(&view()));
  view().heatmap->setFocus();
  const QHash<QChar, Qt::Key> keyOf{{'L', Qt::Key_Left}, {'R', Qt::Key_Right}, {'U', Qt::Key_Up},
                                    {'D', Qt::Key_Down}, {'H', Qt::Key_Home},  {'E', Qt::Key_End}};
  for (const QChar key : keys) QTest::keyClick(view().heatmap, keyOf.value(key));
  QCOMPARE(view().heatmap->currentCell(), (HeatmapCell{i, j}));
  const QString text = view().heatmap->cellText({i, j});
  QVERIFY(text.startsWith(QStringLiteral("p(%1, %2) = ").arg(i + 1).arg(j + 1)));
  QCOMPARE(view().cellStatus->text(), text);
  if (!keys.isEmpty()) QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), text, kSettleWaitMs);
  QToolTip::hideText();
}

void AnalysisViewTest::viewFollowsTheWindowsSize() {
  openExampleAndAnalyse();
  // Twelve variables, r = 0.5^|i - j|: cells small enough to grow.
  qalt::MatrixStore store;
  store.MatrixOrder = 12;
  for (int i = 0; i < 12; ++i) {
    store.CorrMatrix.emplace_back();
    for (int j = 0; j < 12; ++j) store.CorrMatrix.back().push_back(std::pow(0.5, std::abs(i - j)));
  }
  view().showRecord(qalt::RecordSweep(store));
  QCOMPARE(view().parentWidget(), form().centralWidget());
  const QRect smallCell = view().heatmap->cellRect({1, 0});
  QVERIFY(smallCell.width() > 0);
  form().resize(1400, 950);
  QTRY_COMPARE_WITH_TIMEOUT(view().size(), form().centralWidget()->size(), kSettleWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(view().heatmap->cellRect({1, 0}).width() > smallCell.width(), kSettleWaitMs);
  const QRect bigCell = view().heatmap->cellRect({11, 10});
  QCOMPARE(bigCell.width(), bigCell.height());
  QVERIFY(view().heatmap->rect().contains(bigCell));
  form().resize(700, 450);
  QTRY_VERIFY_WITH_TIMEOUT(view().heatmap->cellRect({1, 0}).width() < bigCell.width(), kSettleWaitMs);
  QVERIFY(view().heatmap->rect().contains(view().heatmap->cellRect({11, 10})));
}

void AnalysisViewTest::summaryPaneGrowsToItsLinesUntilTheDividerIsMoved() {
  form().resize(1320, 600);
  openAndAnalyse(Sample("harman_physical8.csv"));
  QPlainTextEdit& summary = *view().summaryView;
  // Bartlett's line, the longest, comes with the number of cases.
  QTest::keyClicks(view().casesField, QStringLiteral("305"));
  QTRY_COMPARE_WITH_TIMEOUT(summary.horizontalScrollBar()->maximum(), 0, kSettleWaitMs);
  QVERIFY(view().splitter->sizes().value(1) >= view().splitter->sizes().value(0));  // the heatmap keeps half
  // Sized by the user, the panes stay as they were put.
  const int userWidth = view().splitter->sizes().value(0) / 2;
  view().splitter->setSizes({userWidth, view().splitter->width() - userWidth});
  emit view().splitter->splitterMoved(userWidth, 1);
  const int placed = view().splitter->sizes().value(0);
  QVERIFY(placed < userWidth * 2);
  view().casesField->clear();
  QTest::keyClicks(view().casesField, QStringLiteral("305"));
  QCOMPARE(view().splitter->sizes().value(0), placed);
}

void AnalysisViewTest::summaryPaneFollowsANewFilesLines() {
  form().resize(1320, 600);
  // A wide summary for the eight variables, a narrow one for the three.
  view().setSummaryProvider([](const qalt::SweepRecord& record, std::optional<std::int64_t>) {
    return QString(record.order == 8 ? 64 : 40, QLatin1Char('x')) + QLatin1Char('\n');
  });
  openAndAnalyse(Sample("harman_physical8.csv"));
  QTRY_COMPARE_WITH_TIMEOUT(view().summaryView->horizontalScrollBar()->maximum(), 0, kSettleWaitMs);
  const int wide = view().splitter->sizes().value(0);
  // Sized by the user for this file, then another file opened.
  view().splitter->setSizes({wide + 40, view().splitter->width() - wide - 40});
  emit view().splitter->splitterMoved(wide + 40, 1);
  openAndAnalyse(Fixture("example.txt"));
  QTRY_VERIFY_WITH_TIMEOUT(view().splitter->sizes().value(0) < wide, kSettleWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(view().summaryView->horizontalScrollBar()->maximum(), 0, kSettleWaitMs);
  openAndAnalyse(Sample("harman_physical8.csv"));
  QTRY_COMPARE_WITH_TIMEOUT(view().splitter->sizes().value(0), wide, kSettleWaitMs);
}

void AnalysisViewTest::exportWritesEachKind_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("name");

  QTest::newRow("summary") << kSummaryFilter << "summary.txt";
  QTest::newRow("SVG") << kSvgFilter << "heatmap.svg";
  QTest::newRow("PNG") << kPngFilter << "heatmap.png";
  QTest::newRow("JSON") << kJsonFilter << "sweep.json";
}

void AnalysisViewTest::exportWritesEachKind() {
  QFETCH(QString, filter);
  QFETCH(QString, name);
  openExampleAndAnalyse();
  QTest::keyClicks(view().casesField, QStringLiteral("50"));
  const QString path = scratch().filePath(name);
  harness->exportAnalysis(filter, path);
  QVERIFY(harness->reports.empty());
  const QByteArray written = FileBytes(path);
  // The library's outputs for the same sweep computed afresh, with the
  // number of cases as typed.
  const qalt::SweepRecord record = ExampleRecord(50);
  if (filter == kSummaryFilter) {
    QCOMPARE(written, view().summaryText().toUtf8());
    QVERIFY(written.contains("КМО = 0,519 (плохо)\n"));
    QVERIFY(written.contains("χ² = 35,612, df = 3"));
  } else if (filter == kSvgFilter) {
    QCOMPARE(written, QByteArray::fromStdString(qalt::output::HeatmapSvg(record, "example.txt")));
  } else if (filter == kJsonFilter) {
    // The checks with it, as qalt-report computes them from the same file.
    QCOMPARE(written,
             QaltReportOutput({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--n"),
                               QStringLiteral("50"), Fixture("example.txt")}));
    QVERIFY(written.contains("\"n\": 50") || written.contains("\"n\":50"));
    QVERIFY(written.contains("\"bartlett\": {\"chi2\": 35.61189855844"));
  } else {
    const QImage image = DecodedPng(written);
    QVERIFY(!image.isNull());
    const qalt::output::HeatmapLayout layout = qalt::output::LayoutHeatmap(3);
    QCOMPARE(image.size(), QSize(layout.width, layout.height));
    // Each cell in its colour, where the heatmap lays it out at that size.
    HeatmapWidget placed;
    placed.setRecord(record);
    placed.resize(image.size());
    for (const qalt::PairValue& pair : record.pairs) {
      const qalt::output::Rgb rgb = qalt::output::HeatmapColour(pair.p);
      const QPoint inside = placed.cellRect({pair.i, pair.j}).topLeft() + QPoint(3, 3);
      QCOMPARE(image.pixelColor(inside), QColor(rgb.red, rgb.green, rgb.blue));
    }
  }
}

void AnalysisViewTest::exportProposesANameAndAddsTheFiltersSuffix() {
  openExampleAndAnalyse();
  QString proposed;
  harness->inspectDialog = [&](QFileDialog& dialog) {
    proposed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
  };
  const QString typed = scratch().filePath(QStringLiteral("picture"));
  harness->exportAnalysis(kSvgFilter, typed);
  QCOMPARE(proposed, QStringLiteral("example-heatmap.svg"));
  QVERIFY(QFileInfo::exists(typed + QStringLiteral(".svg")));
  QVERIFY(!QFileInfo::exists(typed));
  harness->exportAnalysis(kJsonFilter, scratch().filePath(QStringLiteral("sweep")));
  QCOMPARE(proposed, QStringLiteral("example.json"));
  QVERIFY(QFileInfo::exists(scratch().filePath(QStringLiteral("sweep.json"))));
  QCOMPARE(form().exportDialog()->windowTitle(), QStringLiteral("Export the analysis"));
  QCOMPARE(form().exportDialog()->acceptMode(), QFileDialog::AcceptSave);
}

void AnalysisViewTest::exportFailureIsReportedAndLeavesNoFile() {
  openExampleAndAnalyse();
  const QString path = scratch().filePath(QStringLiteral("missing/heatmap.svg"));
  harness->exportAnalysis(kSvgFilter, path);
  QCOMPARE(static_cast<int>(harness->reports.size()), 1);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Cannot create file ") + path);
  QVERIFY(QDir(scratch().path()).isEmpty());
  // The window goes on as before.
  QCOMPARE(form().frontPage(), form().analysisView);
  QCOMPARE(EnabledItems(form()), QStringLiteral("OSDR"));
}

void AnalysisViewTest::exportCancelledWritesNothing() {
  openExampleAndAnalyse();
  int dialogs = 0;
  harness->inspectDialog = [&](QFileDialog&) { ++dialogs; };
  harness->exportAnalysis(kJsonFilter, std::nullopt);
  QCOMPARE(dialogs, 1);
  QVERIFY(harness->reports.empty());
  QVERIFY(QDir(scratch().path()).isEmpty());
}

void AnalysisViewTest::keyboardOnly() {
  harness->open(Fixture("example.txt"));
  form().meData->setFocus();
  QTest::keyClick(&form(), Qt::Key_A, Qt::AltModifier);
  QCOMPARE(form().frontPage(), form().analysisView);
  // The focus follows from the view going behind into the field.
  QCOMPARE(QApplication::focusWidget(), view().casesField);
  for (char key : {'5', '0'}) QTest::keyClick(QApplication::focusWidget(), key);
  QVERIFY(view().summaryText().contains(QStringLiteral("χ² = 35,612, df = 3")));
  // Tab walks the view's controls in order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), view().exportButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), view().summaryView);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), view().heatmap);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QCOMPARE(view().cellStatus->text(), QStringLiteral("p(3, 1) = -0,144"));
  QToolTip::hideText();
  // The field's access key, then Export by Space on its button.
  QTest::keyClick(&form(), Qt::Key_C, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), view().casesField);
  const QString path = scratch().filePath(QStringLiteral("by-keyboard.txt"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  harness->exportAnalysis(kSummaryFilter, path, [](QPushButton& button) {
    QCOMPARE(QApplication::focusWidget(), &button);
    QTest::keyClick(&button, Qt::Key_Space);
  });
  QCOMPARE(FileBytes(path), view().summaryText().toUtf8());
  // Alt+D takes the focus along to the data view, Alt+A back to the field.
  QTest::keyClick(&form(), Qt::Key_D, Qt::AltModifier);
  QCOMPARE(form().frontPage(), form().meData);
  QCOMPARE(QApplication::focusWidget(), form().meData);
  QTest::keyClick(&form(), Qt::Key_A, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), view().casesField);
}

void AnalysisViewTest::menuWorkedByKeyboardReachesAnalysis() {
  harness->open(Fixture("example.txt"));
  QTest::keyClick(&form(), Qt::Key_Alt);
  QCOMPARE(QApplication::focusWidget(), form().MainMenu1);
  // From the first item, Left wraps round to the last.
  QTest::keyClick(form().MainMenu1, Qt::Key_Left);
  QTest::keyClick(form().MainMenu1, Qt::Key_Return);
  QCOMPARE(form().frontPage(), form().analysisView);
  QCOMPARE(QApplication::focusWidget(), view().casesField);
}

QTEST_MAIN(AnalysisViewTest)
#include "analysis_view_test.moc"
