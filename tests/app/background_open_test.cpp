// The Open command's report computed off the window's thread: the window
// stays responsive, shows the progress of long work, can stop it, and keeps
// typing out of the views meanwhile.

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>

#include "command_harness.h"
#include "matrix/matrix_store.h"
#include "progress_dialog.h"
#include "report/report_writer.h"
#include "warning_bar.h"

namespace {

// A matrix the reference engine takes seconds over: rho^|i-j|, well
// conditioned at any order.
QByteArray AutoregressiveMatrixFile(int order) {
  QByteArray text = QByteArray::number(order) + "\r\n";
  for (int i = 0; i < order; ++i) {
    QByteArrayList row;
    for (int j = 0; j < order; ++j) row << QByteArray::number(std::pow(0.5, std::abs(i - j)), 'f', 6);
    text += row.join(' ') + "\r\n";
  }
  return text;
}

// The report as the report writer gives it on the calling thread.
class TextLines final : public qalt::LineView {
 public:
  void Clear() override { lines.clear(); }
  void Append(const std::string& line) override { lines << QString::fromStdString(line); }
  QStringList lines;
};

QStringList SynchronousReport(const TForm1& form) {
  TextLines lines;
  qalt::WriteReport(form.store, lines, form.decimalSeparator);
  return lines.lines;
}

ProgressDialog* ShownProgressDialog(TForm1& form) {
  auto* dialog = form.findChild<ProgressDialog*>();
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

// What the window looked like while the work ran, seen from the event loop.
struct SeenMeanwhile {
  qint64 dialogAfterMs = -1;  // since the poll started
  QString caption;
  int barMaximum = -1;
  QString phase;  // what the dialog says it computes
  bool anyCommandEnabled = false;
  bool viewsEdited = false;
  qint64 stopRequestedAtMs = -1;
};

}  // namespace

class BackgroundOpenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }
  QString matrixFile(int order) {
    const QString path = scratch.filePath(QStringLiteral("order%1.txt").arg(order));
    if (!QFileInfo::exists(path)) WriteBytes(path, AutoregressiveMatrixFile(order));
    return path;
  }

  // Watches the window every 10 ms while Open runs; once the progress
  // dialog is there, tries typing into the views and then calls `stop`.
  void watchAndStop(SeenMeanwhile& seen, QElapsedTimer& clock, std::function<void(ProgressDialog&)> stop);

 private slots:
  void init() {
    harness = std::make_unique<CommandHarness>();
    form().reportEngine = qalt::Engine::Reference;
  }
  void cleanup() { harness.reset(); }

  void longWorkShowsProgressAndStopsOnCancel_data();
  void longWorkShowsProgressAndStopsOnCancel();
  void reportEqualsTheOneBuiltOnTheCallingThread();
  void progressSaysWhatItComputes();
  void shortWorkShowsNoProgress();
  void aStoppedRunOpensAgainNormally();
  void closingTheWindowDuringTheWorkEndsTheApplication_data();
  void closingTheWindowDuringTheWorkEndsTheApplication();
  void closingTheWindowAsTheWorkFailsReportsNothing();
};

void BackgroundOpenTest::watchAndStop(SeenMeanwhile& seen, QElapsedTimer& clock,
                                      std::function<void(ProgressDialog&)> stop) {
  auto* poll = new QTimer(&form());
  connect(poll, &QTimer::timeout, poll, [this, poll, &seen, &clock, stop] {
    for (QAction* item : {form().miOpen, form().miSave, form().miData, form().miResult})
      seen.anyCommandEnabled = seen.anyCommandEnabled || item->isEnabled();
    ProgressDialog* dialog = ShownProgressDialog(form());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    seen.dialogAfterMs = clock.elapsed();
    seen.caption = dialog->windowTitle();
    seen.barMaximum = dialog->bar()->maximum();
    seen.phase = dialog->phaseLabel()->text();
    // Keys typed meanwhile reach neither view.
    const QString data = form().meData->toPlainText();
    for (QPlainTextEdit* view : {form().meData, form().meResult}) {
      QTest::keyClicks(view, "typed");
      QTest::keyClick(view, Qt::Key_Return);
      QTest::keyClick(view, Qt::Key_Backspace);
    }
    seen.viewsEdited = form().meData->toPlainText() != data ||
                       form().meResult->toPlainText().contains(QStringLiteral("typed"));
    seen.stopRequestedAtMs = clock.elapsed();
    stop(*dialog);
  });
  poll->start(10);
}

void BackgroundOpenTest::longWorkShowsProgressAndStopsOnCancel_data() {
  QTest::addColumn<bool>("escape");
  QTest::newRow("Cancel button") << false;
  QTest::newRow("Escape") << true;
}

void BackgroundOpenTest::longWorkShowsProgressAndStopsOnCancel() {
  QFETCH(bool, escape);
  harness->open(Fixture("example.txt"));
  form().miResult->trigger();
  form().miData->trigger();
  const bool saveBefore = form().miSave->isEnabled();

  SeenMeanwhile seen;
  QElapsedTimer clock;
  clock.start();
  watchAndStop(seen, clock, [escape](ProgressDialog& dialog) {
    if (escape) QTest::keyClick(&dialog, Qt::Key_Escape);
    else QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  });
  harness->open(matrixFile(200));
  const qint64 stoppedAfterMs = clock.elapsed() - seen.stopRequestedAtMs;
  std::printf("progress shown after %lld ms; stopped %lld ms after the request\n",
              static_cast<long long>(seen.dialogAfterMs), static_cast<long long>(stoppedAfterMs));

  QVERIFY2(seen.dialogAfterMs >= 0, "no progress dialog");
  // Timers may fire a little early; the dialog must not come at once.
  QVERIFY(seen.dialogAfterMs >= 400);
  QCOMPARE(seen.caption, QStringLiteral("QALT.FA-Test"));
  QCOMPARE(seen.barMaximum, 200 * 199 / 2);
  QVERIFY2(seen.phase.startsWith(QStringLiteral("Partial correlations: pair ")) &&
               seen.phase.contains(QStringLiteral(" of 19900")),
           qPrintable(seen.phase));
  QVERIFY(!seen.anyCommandEnabled);
  QVERIFY(!seen.viewsEdited);
  QVERIFY(stoppedAfterMs < 2000);  // a hang guard; the time is printed above

  // As after a failure at that point, with no error report.
  QVERIFY(harness->reports.empty());
  QCOMPARE(ShownProgressDialog(form()), nullptr);
  QCOMPARE(form().frontView(), form().meData);
  QVERIFY(form().miOpen->isEnabled());
  QVERIFY(!form().miData->isEnabled());
  QVERIFY(!form().miResult->isEnabled());
  QCOMPARE(form().miSave->isEnabled(), saveBefore);
  QCOMPARE(form().store.InputFileName, std::string("order200.txt"));
  QCOMPARE(form().store.MatrixOrder, 200);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(form().meData->updatesEnabled() && form().meResult->updatesEnabled());
  for (QPlainTextEdit* view : {form().meData, form().meResult}) QVERIFY(!view->isReadOnly());
  // The lines completed before the stop, as the whole report begins.
  const QStringList partial = ViewLines(*form().meResult);
  const QStringList whole = SynchronousReport(form());
  QVERIFY(partial.size() >= 3 && partial.size() < whole.size());
  QCOMPARE(partial, whole.mid(0, partial.size()));
  // The status line says the report is a part.
  const QString note = form().warningBar->note();
  QVERIFY2(note.startsWith(QStringLiteral("Cancelled: the report stops at pair ")) &&
               note.endsWith(QStringLiteral(" of 19900.")),
           qPrintable(note));
}

// Reading, then the partial correlations pair by pair, then the checks.
void BackgroundOpenTest::progressSaysWhatItComputes() {
  ProgressDialog dialog(-1, &form());
  QCOMPARE(dialog.phaseLabel()->text(), QStringLiteral("Reading the file"));
  QCOMPARE(dialog.bar()->maximum(), 0);  // it only moves
  dialog.setPairsTotal(100);
  dialog.setPairsDone(5);
  QCOMPARE(dialog.phaseLabel()->text(), QStringLiteral("Partial correlations: pair 5 of 100"));
  QCOMPARE(dialog.bar()->maximum(), 100);
  dialog.setPairsDone(100);
  QCOMPARE(dialog.phaseLabel()->text(), QStringLiteral("Partial correlations done; checking the result"));
}

void BackgroundOpenTest::reportEqualsTheOneBuiltOnTheCallingThread() {
  harness->open(matrixFile(120));
  QVERIFY(harness->reports.empty());
  QCOMPARE(ViewLines(*form().meResult), SynchronousReport(form()));
  QVERIFY(form().miResult->isEnabled() && form().miSave->isEnabled());
  for (QPlainTextEdit* view : {form().meData, form().meResult}) QVERIFY(!view->isReadOnly());
}

void BackgroundOpenTest::shortWorkShowsNoProgress() {
  bool shown = false;
  auto* poll = new QTimer(&form());
  connect(poll, &QTimer::timeout, [&] { shown = shown || ShownProgressDialog(form()); });
  poll->start(5);
  harness->open(Fixture("example.txt"));
  delete poll;
  QVERIFY(!shown);
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());
}

void BackgroundOpenTest::aStoppedRunOpensAgainNormally() {
  SeenMeanwhile seen;
  QElapsedTimer clock;
  clock.start();
  watchAndStop(seen, clock, [](ProgressDialog& dialog) { dialog.cancelButton()->click(); });
  harness->open(matrixFile(200));
  QVERIFY(seen.dialogAfterMs >= 0);
  form().reportEngine = qalt::kDefaultEngine;
  harness->open(matrixFile(200));
  QVERIFY(harness->reports.empty());
  QCOMPARE(ViewLines(*form().meResult), SynchronousReport(form()));
  QVERIFY(form().miResult->isEnabled());
}

void BackgroundOpenTest::closingTheWindowDuringTheWorkEndsTheApplication_data() {
  QTest::addColumn<int>("heldUpMs");
  QTest::newRow("at once") << 0;
  // A busy machine: the progress falls due with the close, in one pass.
  QTest::newRow("window's thread held up") << 400;
}

void BackgroundOpenTest::closingTheWindowDuringTheWorkEndsTheApplication() {
  QFETCH(int, heldUpMs);
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  QElapsedTimer clock;
  qint64 closedAtMs = -1;
  QTimer::singleShot(0, &form(), [&] {
    clock.start();
    harness->open(matrixFile(200));
  });
  QTimer::singleShot(250, &form(), [heldUpMs] { QThread::msleep(heldUpMs); });
  QTimer::singleShot(300, &form(), [&] {
    closedAtMs = clock.elapsed();
    form().close();
  });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });  // the way out if it hangs
  QCOMPARE(QApplication::exec(), 0);
  const qint64 endedAfterMs = clock.elapsed() - closedAtMs;
  std::printf("the event loop ended %lld ms after the window closed\n", static_cast<long long>(endedAfterMs));
  QVERIFY(closedAtMs >= 0);
  QVERIFY(endedAfterMs < 2000);  // a hang guard; the time is printed above
  QVERIFY(harness->reports.empty());
}

// The failure reaches the window in the same pass as its close: an error
// box shown then would hold up the application's end until answered.
void BackgroundOpenTest::closingTheWindowAsTheWorkFailsReportsNothing() {
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  int linesSeen = 0;
  // The first line waits for the work to fail behind it; the next closes.
  connect(form().meResult, &QPlainTextEdit::textChanged, &form(), [&] {
    if (form().meResult->toPlainText().isEmpty()) return;
    if (++linesSeen == 1) QThread::msleep(300);
    else if (linesSeen == 2) form().close();
  });
  QTimer::singleShot(0, &form(), [&] { harness->open(Fixture("singular_minor.txt")); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });  // the way out if it hangs
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(linesSeen >= 2);
  QVERIFY(harness->reports.empty());
}

QTEST_MAIN(BackgroundOpenTest)
#include "background_open_test.moc"
