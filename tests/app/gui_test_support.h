#pragma once
// Helpers shared by the GUI tests: the application's windows as start-up
// builds them, clicks on the real menu bar, and answering message boxes.

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "qalt_windows.h"

// How long a test waits for the window to settle (a tooltip shown or gone,
// focus moved). The wait ends as soon as it has; the limit only has to
// outlast a loaded machine, where Qt's own five seconds have run out.
constexpr int kSettleWaitMs = 30000;

// Sets an environment variable for the length of a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value)
      : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (m_wasSet) qputenv(m_name, m_old);
    else qunsetenv(m_name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
  bool m_wasSet;
  QByteArray m_old;
};

// The windows as main() builds them, with file dialogs that are cancelled
// instead of waiting for a user.
inline std::unique_ptr<QaltWindows> StartedWindows() {
  auto windows = std::make_unique<QaltWindows>();
  windows->Form1.runDialog = [](QFileDialog&) { return false; };
  return windows;
}

// Clicks a top-level item of the form's menu bar where the user would.
inline void ClickMenuItem(TForm1& form, QAction* item) {
  QMenuBar* bar = form.MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(item).center());
}

// Waits, inside the event loop, for the next message box to be shown; hands
// it to `inspect` and then presses its OK button.
inline void AnswerNextMessageBox(std::function<void(QMessageBox&)> inspect) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    inspect(*box);
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    else box->reject();
  });
  poll->start(10);
}
