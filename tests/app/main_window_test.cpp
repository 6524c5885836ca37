// The main window as start-up leaves it, its menu and views, and its window
// menu, driven through the real widgets.

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>

#include "error_report.h"
#include "gui_test_support.h"
#include "report/decimal_separator.h"

namespace {

struct MenuState {
  QPlainTextEdit* front;
  bool open, save, data, result;
};

MenuState StateOf(TForm1& form) {
  return {form.frontView(), form.miOpen->isEnabled(), form.miSave->isEnabled(), form.miData->isEnabled(),
          form.miResult->isEnabled()};
}

QAction* WindowMenuEntry(TForm1& form, WindowCommand command) {
  for (QAction* entry : form.windowMenu()->actions())
    if (!entry->isSeparator() && entry->data().toInt() == static_cast<int>(command)) return entry;
  return nullptr;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QaltWindows> windows;
  TForm1& form() { return windows->Form1; }
  TAboutBox& about() { return windows->AboutBox; }

  void showActive() {
    form().showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
  }
  void runStep(const QString& step);

 private slots:
  void init() { windows = StartedWindows(); }
  void cleanup() { windows.reset(); }

  void startUpCaptionsAndMenu();
  void startUpWindowState();
  void viewsShareTheirSettings();
  void viewFontIsFixedPitchAndCyrillic();
  void longLineIsNotWrapped();
  void menuAndViewTable_data();
  void menuAndViewTable();
  void accessKeysChooseItems();
  void bringingToFrontKeepsTextScrollAndSelection();
  void focusStartsInTheFrontView();
  void focusFollowsOnlyFromTheViewGoingBehind();
  void focusFollowsWhenTheMenuIsWorkedByKeyboard();
  void windowMenuEntries();
  void windowMenuButtonAndAltSpaceOpenIt();
  void windowMenuEnablesWhatTheStateAllows();
  void windowMenuCommandsChangeTheWindowState();
  void aboutCommandShowsTheBoxModeless();
  void closingEndsTheApplicationAtOnce();
  void localeChangeRereadsTheDecimalSeparator();
};

void MainWindowTest::startUpCaptionsAndMenu() {
  QCOMPARE(form().windowTitle(), QStringLiteral("QALT - Partial Correlations"));
  QVERIFY(QGuiApplication::applicationDisplayName() != QString::fromUtf8(applicationTitle));
  QStringList captions;
  for (QAction* item : form().MainMenu1->actions()) {
    captions << item->text();
    QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
    QVERIFY(!item->menu());
  }
  // The four commands in their order, then Analysis.
  QCOMPARE(captions, (QStringList{"&Open", "&Save", "&Data", "&Result", "&Analysis"}));
  QCOMPARE(form().MainMenu1->actions().value(0), form().miOpen);
  QCOMPARE(form().MainMenu1->actions().value(3), form().miResult);
  QVERIFY(!about().isVisible());
  QCOMPARE(form().aboutBox(), &about());
}

void MainWindowTest::startUpWindowState() {
  // Restored: 915 x 549, in the middle of the screen.
  QCOMPARE(form().size(), QSize(915, 549));
  const QPoint screenCentre = form().screen()->availableGeometry().center();
  QVERIFY((form().frameGeometry().center() - screenCentre).manhattanLength() <= 2);

  showActive();
  QVERIFY(form().isMaximized());
  QCOMPARE(form().frontView(), form().meData);
  QVERIFY(form().meData->isVisible());
  QVERIFY(!form().meResult->isVisible());
}

void MainWindowTest::viewsShareTheirSettings() {
  for (QPlainTextEdit* view : {form().meResult, form().meData}) {
    QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(!view->isReadOnly());
    QCOMPARE(view->maximumBlockCount(), 0);
    QVERIFY(view->toPlainText().isEmpty());
    QCOMPARE(view->font(), form().meData->font());
  }
  // Both fill the client area, one on top of the other.
  QCOMPARE(form().centralWidget(), form().meData->parentWidget());
  QCOMPARE(form().meData->parentWidget(), form().meResult->parentWidget());
  // Tab order: the result view comes first.
  QWidget* next = &form();
  do next = next->nextInFocusChain();
  while (next != form().meResult && next != form().meData);
  QCOMPARE(next, form().meResult);
}

void MainWindowTest::viewFontIsFixedPitchAndCyrillic() {
  const QFont font = form().meData->font();
  QCOMPARE(font.pixelSize(), 13);
  const QString expected = QFontDatabase::hasFamily("Courier New")
                               ? QStringLiteral("Courier New")
                               : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QCOMPARE(font.family(), expected);
  const QFontMetrics metrics(font);
  for (QChar letter : QStringLiteral("КМОжщЁё"))
    QVERIFY2(metrics.inFont(letter), qPrintable(QString(letter)));
  // The column layout needs every character the report uses at one width
  // (fontconfig does not mark every monospaced font as fixed pitch).
  QCOMPARE(metrics.horizontalAdvance("Ж"), metrics.horizontalAdvance("0"));
  QCOMPARE(metrics.horizontalAdvance(" "), metrics.horizontalAdvance("-"));
}

void MainWindowTest::longLineIsNotWrapped() {
  const QString line = QString("0,123456 ").repeated(60);
  form().meResult->setPlainText(line);
  showActive();
  form().miResult->setEnabled(true);
  ClickMenuItem(form(), form().miResult);
  QPlainTextEdit* view = form().meResult;
  QCOMPARE(view->document()->firstBlock().layout()->lineCount(), 1);
  QScrollBar* sideways = view->horizontalScrollBar();
  QVERIFY(sideways->isVisible());
  QVERIFY(sideways->maximum() > 0);
  sideways->setValue(sideways->maximum());
  QCOMPARE(sideways->value(), sideways->maximum());
}

// Steps: "about" (the window menu's About entry), "ok", "enter", "escape" and
// "close" in the About box, "enable Data|Result|Save" (as Open would),
// "click Open|Save|Data|Result" on the menu bar.
void MainWindowTest::runStep(const QString& step) {
  const QStringList words = step.split(' ');
  QAction* item = nullptr;
  if (words.size() == 2) {
    for (QAction* candidate : form().MainMenu1->actions())
      if (candidate->text().remove('&') == words[1]) item = candidate;
    QVERIFY2(item, qPrintable(step));
  }
  if (step == "about") WindowMenuEntry(form(), WindowCommand::About)->trigger();
  else if (step == "ok") QTest::mouseClick(about().OKButton, Qt::LeftButton);
  else if (step == "enter") QTest::keyClick(&about(), Qt::Key_Return);
  else if (step == "escape") QTest::keyClick(&about(), Qt::Key_Escape);
  else if (step == "close") about().close();
  else if (words[0] == "enable") item->setEnabled(true);
  else if (words[0] == "click") ClickMenuItem(form(), item);
  else QFAIL(qPrintable("unknown step " + step));
}

void MainWindowTest::menuAndViewTable_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<bool>("resultInFront");
  QTest::addColumn<QString>("enabled");  // the enabled items' first letters
  QTest::addColumn<bool>("aboutShown");

  QTest::newRow("start-up") << QStringList{} << false << "" << false;
  QTest::newRow("About shown") << QStringList{"about"} << false << "" << true;
  QTest::newRow("About: OK") << QStringList{"about", "ok"} << false << "O" << false;
  QTest::newRow("About: Enter") << QStringList{"about", "enter"} << false << "O" << false;
  QTest::newRow("About: OK twice") << QStringList{"about", "ok", "about", "ok"} << false << "O" << false;
  QTest::newRow("About: Escape") << QStringList{"about", "escape"} << false << "" << true;
  QTest::newRow("About closed") << QStringList{"about", "close"} << false << "" << false;
  QTest::newRow("About closed, then OK")
      << QStringList{"about", "close", "about", "ok"} << false << "O" << false;
  QTest::newRow("disabled items do nothing")
      << QStringList{"click Open", "click Save", "click Data", "click Result"} << false << "" << false;
  QTest::newRow("Result chosen") << QStringList{"enable Result", "click Result"} << true << "D" << false;
  QTest::newRow("Data chosen") << QStringList{"enable Result", "click Result", "click Data"} << false << "R"
                               << false;
  QTest::newRow("Data chosen while in front")
      << QStringList{"enable Data", "click Data"} << false << "R" << false;
  QTest::newRow("Save chosen, dialog cancelled")
      << QStringList{"enable Result", "click Result", "enable Save", "click Save"} << true << "SD" << false;
}

void MainWindowTest::menuAndViewTable() {
  QFETCH(QStringList, steps);
  QFETCH(bool, resultInFront);
  QFETCH(QString, enabled);
  QFETCH(bool, aboutShown);
  showActive();
  for (const QString& step : steps) {
    runStep(step);
    if (QTest::currentTestFailed()) return;
  }
  const MenuState state = StateOf(form());
  QCOMPARE(state.front, resultInFront ? form().meResult : form().meData);
  QCOMPARE(state.open, enabled.contains('O'));
  QCOMPARE(state.save, enabled.contains('S'));
  QCOMPARE(state.data, enabled.contains('D'));
  QCOMPARE(state.result, enabled.contains('R'));
  QCOMPARE(about().isVisible(), aboutShown);
}

void MainWindowTest::accessKeysChooseItems() {
  showActive();
  form().miResult->setEnabled(true);
  QTest::keyClick(&form(), Qt::Key_R, Qt::AltModifier);
  QCOMPARE(form().frontView(), form().meResult);
  QTest::keyClick(&form(), Qt::Key_D, Qt::AltModifier);
  QCOMPARE(form().frontView(), form().meData);
}

void MainWindowTest::bringingToFrontKeepsTextScrollAndSelection() {
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QString("line %1 ").arg(i).repeated(20);
  form().meData->setPlainText(lines.join('\n'));
  form().meResult->setPlainText("report\n");
  showActive();
  form().miResult->setEnabled(true);
  QPlainTextEdit* view = form().meData;
  QTextCursor selection = view->textCursor();
  selection.setPosition(1000);
  selection.setPosition(1200, QTextCursor::KeepAnchor);
  view->setTextCursor(selection);
  view->verticalScrollBar()->setValue(120);
  view->horizontalScrollBar()->setValue(40);

  ClickMenuItem(form(), form().miResult);
  ClickMenuItem(form(), form().miData);

  QCOMPARE(view->textCursor().anchor(), 1000);
  QCOMPARE(view->textCursor().position(), 1200);
  QCOMPARE(view->verticalScrollBar()->value(), 120);
  QCOMPARE(view->horizontalScrollBar()->value(), 40);
  QCOMPARE(view->toPlainText(), lines.join('\n'));
  QCOMPARE(form().meResult->toPlainText(), QStringLiteral("report\n"));
}

void MainWindowTest::focusStartsInTheFrontView() {
  showActive();
  QCOMPARE(QApplication::focusWidget(), form().meData);
  // Typing reaches the view the user sees, and only that one.
  for (char key : {'a', 'b', 'c'}) QTest::keyClick(form().windowHandle(), key);
  QCOMPARE(form().meData->toPlainText(), QStringLiteral("abc"));
  QVERIFY(form().meResult->toPlainText().isEmpty());
}

void MainWindowTest::focusFollowsOnlyFromTheViewGoingBehind() {
  showActive();
  form().miResult->setEnabled(true);
  ClickMenuItem(form(), form().miResult);
  QCOMPARE(QApplication::focusWidget(), form().meResult);
  ClickMenuItem(form(), form().miData);
  QCOMPARE(QApplication::focusWidget(), form().meData);

  // Focus outside the views stays where it is.
  form().meData->clearFocus();
  ClickMenuItem(form(), form().miResult);
  QVERIFY(QApplication::focusWidget() != form().meResult);
  QCOMPARE(form().frontView(), form().meResult);
}

void MainWindowTest::focusFollowsWhenTheMenuIsWorkedByKeyboard() {
  showActive();
  form().miResult->setEnabled(true);
  // Alt alone hands the focus to the menu bar; the arrows walk it to the
  // last item and Enter chooses it.
  QTest::keyClick(&form(), Qt::Key_Alt);
  QCOMPARE(QApplication::focusWidget(), form().MainMenu1);
  for (int i = 0; i < 3; ++i) QTest::keyClick(form().MainMenu1, Qt::Key_Right);
  QTest::keyClick(form().MainMenu1, Qt::Key_Return);
  QCOMPARE(form().frontView(), form().meResult);
  QCOMPARE(QApplication::focusWidget(), form().meResult);
  for (char key : {'a', 'b'}) QTest::keyClick(form().windowHandle(), key);
  QCOMPARE(form().meResult->toPlainText(), QStringLiteral("ab"));
  QVERIFY(form().meData->toPlainText().isEmpty());
}

void MainWindowTest::windowMenuEntries() {
  const QList<QAction*> entries = form().windowMenu()->actions();
  QCOMPARE(entries.size(), 6);
  const QList<WindowCommand> commands{WindowCommand::Restore, WindowCommand::Minimize,
                                      WindowCommand::Maximize, WindowCommand::Close};
  for (int i = 0; i < commands.size(); ++i)
    QCOMPARE(entries[i]->data().toInt(), static_cast<int>(commands[i]));
  QVERIFY(entries[4]->isSeparator());
  QCOMPARE(entries[5]->text(), QStringLiteral("О программе"));
  QCOMPARE(entries[5]->data().toInt(), 1025);
}

void MainWindowTest::windowMenuButtonAndAltSpaceOpenIt() {
  QToolButton* button = form().windowMenuButton();
  QCOMPARE(form().MainMenu1->cornerWidget(Qt::TopLeftCorner), button);
  QCOMPARE(button->menu(), form().windowMenu());
  QVERIFY(!button->icon().isNull());
  showActive();
  QVERIFY(button->isVisible());

  QTest::keyClick(&form(), Qt::Key_Space, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(form().windowMenu()->isVisible(), kSettleWaitMs);
  form().windowMenu()->hide();
}

void MainWindowTest::windowMenuEnablesWhatTheStateAllows() {
  showActive();
  QMenu* menu = form().windowMenu();
  emit menu->aboutToShow();
  QVERIFY(WindowMenuEntry(form(), WindowCommand::Restore)->isEnabled());
  QVERIFY(WindowMenuEntry(form(), WindowCommand::Minimize)->isEnabled());
  QVERIFY(!WindowMenuEntry(form(), WindowCommand::Maximize)->isEnabled());
  QVERIFY(WindowMenuEntry(form(), WindowCommand::Close)->isEnabled());
  QVERIFY(WindowMenuEntry(form(), WindowCommand::About)->isEnabled());

  form().showNormal();
  emit menu->aboutToShow();
  QVERIFY(!WindowMenuEntry(form(), WindowCommand::Restore)->isEnabled());
  QVERIFY(WindowMenuEntry(form(), WindowCommand::Maximize)->isEnabled());
}

void MainWindowTest::windowMenuCommandsChangeTheWindowState() {
  showActive();
  WindowMenuEntry(form(), WindowCommand::Restore)->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(form().windowState(), Qt::WindowNoState, kSettleWaitMs);
  WindowMenuEntry(form(), WindowCommand::Maximize)->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(form().isMaximized(), kSettleWaitMs);
  WindowMenuEntry(form(), WindowCommand::Minimize)->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(form().isMinimized(), kSettleWaitMs);
  WindowMenuEntry(form(), WindowCommand::Restore)->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!form().isMinimized(), kSettleWaitMs);
  // 1025 is ours: the default handling leaves the window as it is.
  const Qt::WindowStates before = form().windowState();
  form().WMSysCommand(WindowCommand::About);
  QCOMPARE(form().windowState(), before);
  QVERIFY(form().isVisible());
  WindowMenuEntry(form(), WindowCommand::Close)->trigger();
  QVERIFY(!form().isVisible());
}

void MainWindowTest::aboutCommandShowsTheBoxModeless() {
  showActive();
  const MenuState before = StateOf(form());
  WindowMenuEntry(form(), WindowCommand::About)->trigger();
  QVERIFY(about().isVisible());
  QVERIFY(!about().isModal());
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QVERIFY(form().isEnabled());

  // Showing it again changes nothing.
  const QRect placed = about().geometry();
  form().WMSysCommand(WindowCommand::About);
  QVERIFY(about().isVisible());
  QCOMPARE(about().geometry(), placed);
  const MenuState after = StateOf(form());
  QCOMPARE(after.front, before.front);
  QCOMPARE(after.open, false);
}

void MainWindowTest::closingEndsTheApplicationAtOnce() {
  showActive();
  form().WMSysCommand(WindowCommand::About);
  form().meResult->setPlainText("unsaved report");
  // The event loop ends when the main window closes, with the About box
  // still shown and no question asked; the second timer is the way out
  // if it does not.
  QTimer::singleShot(0, &form(), [this] { form().close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!form().isVisible());
}

void MainWindowTest::localeChangeRereadsTheDecimalSeparator() {
  form().decimalSeparator.assign(1, '#');
  QEvent changed(QEvent::LocaleChange);
  QCoreApplication::sendEvent(&form(), &changed);
  QCOMPARE(form().decimalSeparator, qalt::ReadUserDecimalSeparator());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
