#pragma once
// The report of a file computed off the window's thread. The worker thread
// reads the file and runs the analysis session's sweep, writing the report as
// the result view
// would receive it, and then what the status line shows of it (the
// warnings); its lines reach the window's thread through queued signals in
// the order written, then the end of the work, whose failure (if any) is
// kept as a value for the window's thread to rethrow: nothing unwinds
// through Qt's event dispatch.

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "analysis/session.h"
#include "stats/sweep.h"

class ReportWorker : public QObject {
  Q_OBJECT

 public:
  // Reads the input into `read`, a copy of the window's store (so that its
  // state is never shared), which `read` changes only when the whole input
  // reads; an analysis session with `choices` then takes it.
  using Reading = std::function<void(qalt::MatrixStore& read)>;
  ReportWorker(qalt::MatrixStore store, Reading read, qalt::analysis::Choices choices);
  // Stops the work and waits for the thread, which a stop ends promptly.
  ~ReportWorker() override;
  ReportWorker(const ReportWorker&) = delete;
  ReportWorker& operator=(const ReportWorker&) = delete;

  void start();
  // Asks the work to stop; it ends soon with qalt::Cancelled as its failure.
  void cancel() { m_cancel.Cancel(); }
  // Waits for the thread; called only after cancel() or once ended() arrived.
  void join();

  int pairsDone() const { return static_cast<int>(m_pairsDone.load(std::memory_order_relaxed)); }
  // The number of pairs, once the input has been read; -1 before.
  int pairsTotal() const { return m_pairsTotal.load(std::memory_order_acquire); }
  // What the work threw (the sweep's failure with its explanation); null
  // after a complete report. Read after ended().
  std::exception_ptr failure() const { return m_failure; }
  // The session of the input read; none when it did not read. Read after
  // ended(), or once cancelled and joined.
  std::shared_ptr<qalt::analysis::Session> session() const { return m_session; }

 signals:
  void cleared();
  void lineWritten(const QString& line);
  void ended();

 private:
  class Lines;
  void run();

  qalt::MatrixStore m_store;
  const Reading m_read;
  const qalt::analysis::Choices m_choices;
  std::shared_ptr<qalt::analysis::Session> m_session;
  std::atomic<int> m_pairsTotal{-1};
  qalt::CancelToken m_cancel;
  std::atomic<long long> m_pairsDone{0};
  std::exception_ptr m_failure;
  std::thread m_thread;
};
