#include "background_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "stats/sweep.h"

namespace {

constexpr int busyDelayMs = 500;

class CloseWatch : public QObject {
 public:
  explicit CloseWatch(QWidget& window) : m_window(window) { m_window.installEventFilter(this); }
  ~CloseWatch() override { m_window.removeEventFilter(this); }
  bool closed() const { return m_closed; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_window && event->type() == QEvent::Close) m_closed = true;
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& m_window;
  bool m_closed = false;
};

}  // namespace

void RunInBackground(QWidget& window, const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr failure;
  std::atomic<bool> ended{false};
  CloseWatch watch(window);
  std::thread thread([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    ended.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  std::unique_ptr<QProgressDialog> busy;
  QTimer delay;
  delay.setSingleShot(true);
  QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
    if (watch.closed()) return;
    busy = std::make_unique<QProgressDialog>(&window);
    busy->setRange(0, 0);
    busy->setCancelButton(nullptr);
    busy->setLabelText(QCoreApplication::translate("BackgroundTask", "Computing…"));
    busy->show();
  });
  delay.start(busyDelayMs);
  // The quit is queued: a loop that starts after the work ended still gets it.
  if (!ended.load()) loop.exec();
  thread.join();
  busy.reset();
  if (watch.closed()) throw qalt::Cancelled();
  if (failure) std::rethrow_exception(failure);
}
