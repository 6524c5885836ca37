#include "report_worker.h"

#include <optional>
#include <utility>

#include "core/error.h"

#include "report/report_writer.h"

// The result view as the worker thread sees it: each change becomes a signal.
class ReportWorker::Lines final : public qalt::LineView {
 public:
  explicit Lines(ReportWorker& worker) : m_worker(worker) {}
  void Clear() override { emit m_worker.cleared(); }
  void Append(const std::string& line) override { emit m_worker.lineWritten(QString::fromStdString(line)); }

 private:
  ReportWorker& m_worker;
};

// Counts the pairs computed, for the progress shown meanwhile, and hands
// them on to the record of the sweep.
class ReportWorker::PairCounter final : public qalt::PairConsumer {
 public:
  PairCounter(std::atomic<int>& done, qalt::PairConsumer& next) : m_done(done), m_next(next) {}
  void Partial(int i, int j, qalt::Extended p) override {
    m_next.Partial(i, j, p);
    m_done.fetch_add(1, std::memory_order_relaxed);
  }
  void RowComplete(int i) override { m_next.RowComplete(i); }

 private:
  std::atomic<int>& m_done;
  qalt::PairConsumer& m_next;
};

ReportWorker::ReportWorker(qalt::MatrixStore store, std::string decimalSeparator, qalt::Engine engine)
    : m_store(std::move(store)), m_decimalSeparator(std::move(decimalSeparator)), m_engine(engine) {}

ReportWorker::~ReportWorker() {
  cancel();
  join();
}

void ReportWorker::start() {
  m_thread = std::thread([this] { run(); });
}

void ReportWorker::join() {
  if (m_thread.joinable()) m_thread.join();
}

int ReportWorker::pairsTotal() const {
  const long long order = m_store.MatrixOrder;
  return order < 2 ? 0 : static_cast<int>(order * (order - 1) / 2);
}

void ReportWorker::run() {
  std::optional<qalt::Error> computationFailure;
  try {
    Lines lines(*this);
    PairCounter counter(m_pairsDone, m_recorder);
    qalt::WriteReport(m_store, lines, m_decimalSeparator, m_engine, &counter, &m_cancel, &m_reference);
  } catch (const qalt::Error& failure) {
    computationFailure = failure;
    m_failure = std::current_exception();
  } catch (...) {
    m_failure = std::current_exception();
  }
  m_record = std::move(m_recorder).Finish(computationFailure);
  m_record.reference = m_reference;
  emit ended();
}
