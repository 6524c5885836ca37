// The application's error report: the message box it shows, the messages it
// takes from each kind of failure, and a failing command leaving the event
// loop running.

#include <QAction>
#include <QLabel>
#include <QTextDocument>
#include <stdexcept>

#include "error_report.h"
#include "gui_test_support.h"

namespace {

struct ShownBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption, text;
  QMessageBox::StandardButtons buttons;
  QString shownText;  // what the box's label puts on screen
  QString details;    // behind the "Show Details..." button
  QStringList buttonTexts;
  bool seen = false;
};

// The text a label displays: markup, when the label takes its text for rich
// text, is rendered rather than shown.
QString ShownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (!rich) return label.text();
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText();
}

// Answers the next message box, remembering what it showed.
void RecordNextMessageBox(ShownBox& shown) {
  AnswerNextMessageBox([&shown](QMessageBox& box) {
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QStringList buttonTexts;
    for (const QAbstractButton* button : box.buttons()) buttonTexts << button->text();
    shown = {box.icon(),
             box.windowTitle(),
             box.text(),
             box.standardButtons(),
             label ? ShownText(*label) : QString(),
             box.detailedText(),
             buttonTexts,
             true};
  });
}

// A failure that no handler of ours would know.
struct Unusual {};

}  // namespace

class ErrorReportTest : public QObject {
  Q_OBJECT

 private slots:
  void messageOfEachFailure_data();
  void messageOfEachFailure();
  void reportShowsTheStopBox_data();
  void reportShowsTheStopBox();
  void reportShowsTheDetailsBehindAButton();
  void commandFailureCarriesItsCause();
  void failingCommandIsShownAndTheLoopGoesOn();
  void failingMenuCommandIsShown();
};

void ErrorReportTest::messageOfEachFailure_data() {
  QTest::addColumn<std::exception_ptr>("failure");
  QTest::addColumn<QString>("message");

  QTest::newRow("qalt error, Cyrillic kept")
      << std::make_exception_ptr(qalt::Error(qalt::ErrorKind::CannotOpenFile, "Cannot open file /д/x.txt"))
      << QStringLiteral("Cannot open file /д/x.txt");
  QTest::newRow("input/output error")
      << std::make_exception_ptr(qalt::IoError(106)) << QStringLiteral("Invalid numeric input");
  QTest::newRow("memory exhausted") << std::make_exception_ptr(std::bad_alloc())
                                    << QStringLiteral("Out of memory");
  QTest::newRow("standard exception")
      << std::make_exception_ptr(std::runtime_error("disk on fire")) << QStringLiteral("disk on fire");
  QTest::newRow("not an exception") << std::make_exception_ptr(Unusual{}) << QStringLiteral("Unknown error");
  QTest::newRow("no failure at all") << std::exception_ptr() << QStringLiteral("Unknown error");
}

void ErrorReportTest::messageOfEachFailure() {
  QFETCH(std::exception_ptr, failure);
  QFETCH(QString, message);
  QCOMPARE(messageOf(failure), message);
}

void ErrorReportTest::reportShowsTheStopBox_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");

  QTest::newRow("full stop added") << "File not found"
                                   << "File not found.";
  QTest::newRow("Cyrillic last letter") << "Нет файла"
                                        << "Нет файла.";
  QTest::newRow("full stop already there") << "Done."
                                           << "Done.";
  QTest::newRow("character before the stop") << "Stop!"
                                             << "Stop!";
  // File names may hold what a label would take for markup.
  QTest::newRow("tag in a path") << "Cannot open file /d/<b>x.txt"
                                 << "Cannot open file /d/<b>x.txt.";
  QTest::newRow("entity in a path") << "Cannot open file /d/a&lt;b"
                                    << "Cannot open file /d/a&lt;b.";
}

void ErrorReportTest::reportShowsTheStopBox() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  ShownBox box;
  RecordNextMessageBox(box);
  showErrorReport(nullptr, message);
  QVERIFY(box.seen);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.caption, QStringLiteral("QALT.FA-Test"));
  QCOMPARE(box.text, shown);
  QCOMPARE(box.shownText, shown);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(box.details, QString());
  QCOMPARE(box.buttonTexts, QStringList{"OK"});
}

// The message and caption stay exactly as without details; the details lie
// behind Qt's own "Show Details..." button, as plain text.
void ErrorReportTest::reportShowsTheDetailsBehindAButton() {
  const QString details = QStringLiteral(
      "Variables <b>2</b> and 4 are identical: the same variable entered twice.\n"
      "The computation stopped at the pair (2, 1).");
  ShownBox box;
  RecordNextMessageBox(box);
  showErrorReport(nullptr, QStringLiteral("Invalid floating point operation"), details);
  QVERIFY(box.seen);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.caption, QStringLiteral("QALT.FA-Test"));
  QCOMPARE(box.text, QStringLiteral("Invalid floating point operation."));
  QCOMPARE(box.shownText, QStringLiteral("Invalid floating point operation."));
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(box.details, details);
  QVERIFY2(box.buttonTexts.contains(QStringLiteral("Show Details...")),
           qPrintable(box.buttonTexts.join('|')));
}

// What a command lets out reaches the report with the error's cause.
void ErrorReportTest::commandFailureCarriesItsCause() {
  QaltWindows windows;
  QStringList reported;
  windows.Form1.reportError = [&](const QString& message, const QString& details) {
    reported << message << details;
  };
  windows.Form1.runCommand([] { throw qalt::FloatInvalidError().WithCause("Why.\nWhere."); });
  windows.Form1.runCommand([] { throw std::runtime_error("disk on fire"); });
  QCOMPARE(reported, (QStringList{"Invalid floating point operation", "Why.\nWhere.", "disk on fire", ""}));
}

void ErrorReportTest::failingCommandIsShownAndTheLoopGoesOn() {
  QaltWindows windows;
  windows.Form1.show();
  ShownBox box;
  RecordNextMessageBox(box);
  bool commandReturned = false;
  QTimer::singleShot(0, &windows.Form1, [&] {
    windows.Form1.runCommand([] { throw qalt::FloatDivideByZeroError(); });
    commandReturned = true;
  });
  bool laterEventHandled = false;
  QTimer::singleShot(20, [&] { laterEventHandled = true; });

  QTRY_VERIFY_WITH_TIMEOUT(commandReturned, kSettleWaitMs);
  QVERIFY(box.seen);
  QCOMPARE(box.caption, QStringLiteral("QALT.FA-Test"));
  QCOMPARE(box.text, QStringLiteral("Floating point division by zero."));
  QTRY_VERIFY_WITH_TIMEOUT(laterEventHandled, kSettleWaitMs);
}

void ErrorReportTest::failingMenuCommandIsShown() {
  QaltWindows windows;
  windows.Form1.runDialog = [](QFileDialog&) -> bool { throw std::bad_alloc(); };
  QStringList reported;
  windows.Form1.reportError = [&](const QString& message, const QString&) { reported << message; };
  windows.AboutBox.OKButtonClick();  // Open available
  windows.Form1.show();
  QVERIFY(QTest::qWaitForWindowExposed(&windows.Form1));

  ClickMenuItem(windows.Form1, windows.Form1.miOpen);
  QCOMPARE(reported, QStringList{"Out of memory"});
  QVERIFY(windows.Form1.miOpen->isEnabled());
}

QTEST_MAIN(ErrorReportTest)
#include "error_report_test.moc"
