#pragma once
// The report of a matrix computed off the window's thread. The worker thread
// writes the report as the result view would receive it; its lines reach the
// window's thread through queued signals in the order written, then the end
// of the work, whose failure (if any) is kept as a value for the window's
// thread to rethrow: nothing unwinds through Qt's event dispatch.

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include "matrix/matrix_store.h"
#include "stats/sweep.h"

class ReportWorker : public QObject {
  Q_OBJECT

 public:
  // Works on a copy of the store, so the window's state is never shared.
  ReportWorker(qalt::MatrixStore store, std::string decimalSeparator, qalt::Engine engine);
  // Stops the work and waits for the thread, which a stop ends promptly.
  ~ReportWorker() override;
  ReportWorker(const ReportWorker&) = delete;
  ReportWorker& operator=(const ReportWorker&) = delete;

  void start();
  // Asks the work to stop; it ends soon with qalt::Cancelled as its failure.
  void cancel() { m_cancel.Cancel(); }
  // Waits for the thread; called only after cancel() or once ended() arrived.
  void join();

  int pairsDone() const { return m_pairsDone.load(std::memory_order_relaxed); }
  int pairsTotal() const;
  // What the work threw; null after a complete report. Read after ended().
  std::exception_ptr failure() const { return m_failure; }
  // The values the sweep handed over and its failure, if it failed. Read
  // after ended().
  const qalt::SweepRecord& record() const { return m_record; }

 signals:
  void cleared();
  void lineWritten(const QString& line);
  void ended();

 private:
  class Lines;
  class PairCounter;
  void run();

  const qalt::MatrixStore m_store;
  const std::string m_decimalSeparator;
  const qalt::Engine m_engine;
  qalt::CancelToken m_cancel;
  std::atomic<int> m_pairsDone{0};
  std::exception_ptr m_failure;
  qalt::SweepRecorder m_recorder{m_store};
  qalt::SweepRecord m_record;
  qalt::ReferenceUse m_reference;  // written by the worker's thread alone, before ended()
  std::thread m_thread;
};
