#include "background_report.h"

#include <QEvent>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <exception>
#include <memory>

#include "progress_dialog.h"
#include "report_worker.h"

namespace {

// How long work may take before it shows its progress, and how often the
// progress shown is brought up to date.
constexpr int progressDelayMs = 500;
constexpr int progressRefreshMs = 50;

class BackgroundReport : public QObject {
 public:
  BackgroundReport(QPlainTextEdit& view, const qalt::MatrixStore& store, ReportWorker::Reading read,
                   const qalt::analysis::Choices& choices, QWidget& window)
      : m_view(view), m_window(window), m_worker(store, std::move(read), choices) {}

  void run(std::shared_ptr<qalt::analysis::Session>& session, int* pairsReached);

 protected:
  // Closing the window stops the work, so that the application ends at once.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_window && event->type() == QEvent::Close) {
      m_windowClosed = true;
      m_worker.cancel();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void connectWorker();
  void startProgressTimers();
  void showProgress();
  void rethrowFailure() const;
  // The window's own part of the work (a view that cannot take a line, say)
  // must not throw into the event loop: its failure stops the work and is
  // kept to be thrown once the loop has returned.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!m_windowFailure) m_windowFailure = std::current_exception();
      m_worker.cancel();
    }
  }

  QPlainTextEdit& m_view;
  QWidget& m_window;
  QEventLoop m_loop;
  QTimer m_delay;
  QTimer m_refresh;
  std::unique_ptr<ProgressDialog> m_dialog;
  std::exception_ptr m_windowFailure;
  bool m_ended = false;
  bool m_windowClosed = false;
  ReportWorker m_worker;  // last: destroyed, and so joined, first
};

void BackgroundReport::run(std::shared_ptr<qalt::analysis::Session>& session, int* pairsReached) {
  connectWorker();
  startProgressTimers();
  m_window.installEventFilter(this);
  m_worker.start();
  m_loop.exec();
  // Without the work's end the loop was told to stop: the application quits.
  if (!m_ended) m_worker.cancel();
  m_worker.join();
  m_window.removeEventFilter(this);
  m_dialog.reset();
  session = m_worker.session();
  if (pairsReached) *pairsReached = m_worker.pairsDone();
  rethrowFailure();
}

void BackgroundReport::connectWorker() {
  connect(&m_worker, &ReportWorker::cleared, this, [this] { guarded([this] { m_view.clear(); }); });
  connect(&m_worker, &ReportWorker::lineWritten, this,
          [this](const QString& line) { guarded([&] { m_view.appendPlainText(line); }); });
  connect(&m_worker, &ReportWorker::ended, this, [this] {
    m_ended = true;
    m_loop.quit();
  });
}

void BackgroundReport::startProgressTimers() {
  m_delay.setSingleShot(true);
  connect(&m_delay, &QTimer::timeout, this, [this] { guarded([this] { showProgress(); }); });
  m_delay.start(progressDelayMs);
  connect(&m_refresh, &QTimer::timeout, this, [this] {
    if (!m_dialog) return;
    const int total = m_worker.pairsTotal();
    if (total >= 0 && m_dialog->reading()) m_dialog->setPairsTotal(total);
    m_dialog->setPairsDone(m_worker.pairsDone());
  });
}

void BackgroundReport::showProgress() {
  // A window shown after the last one closed takes back the application's
  // quit: on a busy machine the progress can fall due in the same pass.
  if (m_windowClosed) return;
  // Until the input has read, the count of pairs is not known: the dialog
  // says it reads.
  m_dialog = std::make_unique<ProgressDialog>(m_worker.pairsTotal(), &m_window);
  connect(m_dialog.get(), &ProgressDialog::cancelRequested, this, [this] { m_worker.cancel(); });
  m_dialog->setPairsDone(m_worker.pairsDone());
  m_dialog->show();
  m_dialog->raise();
  m_dialog->activateWindow();
  m_refresh.start(progressRefreshMs);
}

void BackgroundReport::rethrowFailure() const {
  // The application is ending: a failure met meanwhile gets no error box
  // to hold it up.
  if (m_windowClosed) throw qalt::Cancelled();
  if (m_windowFailure) std::rethrow_exception(m_windowFailure);
  if (m_worker.failure()) std::rethrow_exception(m_worker.failure());
  if (!m_ended) throw qalt::Cancelled();
}

}  // namespace

void BuildReportInBackground(QPlainTextEdit& view, const qalt::MatrixStore& store, ReportWorker::Reading read,
                             const qalt::analysis::Choices& choices, QWidget& window,
                             std::shared_ptr<qalt::analysis::Session>& session, int* pairsReached) {
  BackgroundReport(view, store, std::move(read), choices, window).run(session, pairsReached);
}
