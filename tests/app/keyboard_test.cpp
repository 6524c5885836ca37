// The window from the keyboard alone: F10 and Tab reach the window menu,
// Tab leaves a view instead of typing a tab, Alt with a letter no command
// has types nothing, and the open dialog's completion list closes with it.

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

#include "gui_test_support.h"

class KeyboardTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QaltWindows> windows;
  TForm1& form() { return windows->Form1; }
  void showActive() {
    form().showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
  }

 private slots:
  void init() { windows = StartedWindows(); }
  void cleanup() { windows.reset(); }

  void f10LeadsToAboutAndOpenWhileNoCommandIsEnabled();
  void f10HandsTheKeyboardToTheMenuBarOnceACommandIsEnabled();
  void tabMovesBetweenTheFrontViewAndTheWindowMenuButton_data();
  void tabMovesBetweenTheFrontViewAndTheWindowMenuButton();
  void windowMenuButtonOpensItsMenuFromTheKeyboard();
  void altWithALetterTypesNothing_data();
  void altWithALetterTypesNothing();
  void accessKeysStillWorkFromAView();
  void completionListClosesWithTheOpenDialog();
};

void KeyboardTest::f10LeadsToAboutAndOpenWhileNoCommandIsEnabled() {
  showActive();
  QTest::keyClick(form().meData, Qt::Key_F10);
  QTRY_VERIFY_WITH_TIMEOUT(form().windowMenu()->isVisible(), kSettleWaitMs);
  QCOMPARE(QApplication::focusWidget(), form().windowMenuButton());
  // "О программе" is the last entry: Up from the top wraps round to it.
  QTest::keyClick(form().windowMenu(), Qt::Key_Up);
  QCOMPARE(form().windowMenu()->activeAction()->text(), QStringLiteral("О программе"));
  QTest::keyClick(form().windowMenu(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(windows->AboutBox.isVisible(), kSettleWaitMs);
  QVERIFY(QTest::qWaitForWindowActive(&windows->AboutBox));
  QTest::keyClick(&windows->AboutBox, Qt::Key_Return);
  QVERIFY(!windows->AboutBox.isVisible());
  QVERIFY(form().miOpen->isEnabled());
  QVERIFY(form().meData->toPlainText().isEmpty());
}

void KeyboardTest::f10HandsTheKeyboardToTheMenuBarOnceACommandIsEnabled() {
  windows->AboutBox.OKButtonClick();
  showActive();
  QTest::keyClick(form().meData, Qt::Key_F10);
  QCOMPARE(QApplication::focusWidget(), form().MainMenu1);
  QVERIFY(!form().windowMenu()->isVisible());
  QCOMPARE(form().MainMenu1->activeAction(), form().miOpen);
}

void KeyboardTest::tabMovesBetweenTheFrontViewAndTheWindowMenuButton_data() {
  QTest::addColumn<bool>("resultInFront");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::newRow("data view, Tab") << false << Qt::KeyboardModifiers(Qt::NoModifier);
  QTest::newRow("data view, Shift+Tab") << false << Qt::KeyboardModifiers(Qt::ShiftModifier);
  QTest::newRow("result view, Tab") << true << Qt::KeyboardModifiers(Qt::NoModifier);
  QTest::newRow("result view, Shift+Tab") << true << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void KeyboardTest::tabMovesBetweenTheFrontViewAndTheWindowMenuButton() {
  QFETCH(bool, resultInFront);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  showActive();
  if (resultInFront) {
    form().miResult->setEnabled(true);
    form().miResult->trigger();
  }
  QPlainTextEdit* view = form().frontView();
  view->setFocus();
  view->setPlainText(QStringLiteral("text"));
  const Qt::Key key = modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
  QTest::keyClick(view, key, modifiers);
  QCOMPARE(QApplication::focusWidget(), form().windowMenuButton());
  QTest::keyClick(form().windowMenuButton(), key, modifiers);
  QCOMPARE(QApplication::focusWidget(), view);
  QCOMPARE(view->toPlainText(), QStringLiteral("text"));
}

void KeyboardTest::windowMenuButtonOpensItsMenuFromTheKeyboard() {
  showActive();
  form().windowMenuButton()->setFocus(Qt::TabFocusReason);
  bool shown = false;
  // The button's menu runs in a loop of its own until it closes.
  QTimer::singleShot(100, form().windowMenu(), [&] {
    shown = form().windowMenu()->isVisible();
    form().windowMenu()->close();
  });
  QTest::keyClick(form().windowMenuButton(), Qt::Key_Space);
  QTRY_VERIFY_WITH_TIMEOUT(shown, kSettleWaitMs);
}

void KeyboardTest::altWithALetterTypesNothing_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<bool>("openEnabled");
  QTest::newRow("a letter no command has") << Qt::Key_Q << true;
  QTest::newRow("a digit") << Qt::Key_5 << true;
  QTest::newRow("a disabled command's letter") << Qt::Key_S << true;
  QTest::newRow("Open's letter before About's OK") << Qt::Key_O << false;
}

void KeyboardTest::altWithALetterTypesNothing() {
  QFETCH(Qt::Key, key);
  QFETCH(bool, openEnabled);
  if (openEnabled) windows->AboutBox.OKButtonClick();
  form().runDialog = [](QFileDialog&) { return false; };
  showActive();
  for (QPlainTextEdit* view : {form().meData, form().meResult}) {
    QTest::keyClick(view, key, Qt::AltModifier);
    QVERIFY2(view->toPlainText().isEmpty(), qPrintable(view->toPlainText()));
  }
  // Without Alt the key types as ever.
  QTest::keyClick(form().meData, key);
  QCOMPARE(form().meData->toPlainText().size(), 1);
}

void KeyboardTest::accessKeysStillWorkFromAView() {
  showActive();
  form().miResult->setEnabled(true);
  QTest::keyClick(form().meData, Qt::Key_R, Qt::AltModifier);
  QCOMPARE(form().frontView(), form().meResult);
  QTest::keyClick(form().meResult, Qt::Key_D, Qt::AltModifier);
  QCOMPARE(form().frontView(), form().meData);
}

void KeyboardTest::completionListClosesWithTheOpenDialog() {
  showActive();
  QFileDialog* dialog = form().OpenDialog1;
  dialog->setDirectory(QStringLiteral(QALT_TEST_DATA_DIR));
  dialog->show();
  QVERIFY(QTest::qWaitForWindowActive(dialog));
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(name && name->completer());
  QCompleter* completer = name->completer();
  QTest::keyClicks(name, "exa");
  // The list comes once the folder is listed; asked for again if need be.
  if (!QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 3000)) completer->complete();
  QVERIFY(completer->popup()->isVisible());

  static_cast<QDialog*>(dialog)->accept();
  QVERIFY(!completer->popup()->isVisible());
  // A listing that finishes after the dialog has closed brings no list up.
  completer->complete();
  QTRY_VERIFY_WITH_TIMEOUT(!completer->popup()->isVisible(), kSettleWaitMs);

  // The next key reaches the window, not a stale list.
  form().meData->activateWindow();
  form().meData->setFocus();
  QVERIFY(QTest::qWaitForWindowActive(&form()));
  QTest::keyClick(form().windowHandle(), Qt::Key_X);
  QCOMPARE(form().meData->toPlainText(), QStringLiteral("x"));
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
