#include "report_worker.h"

#include <optional>
#include <utility>

#include "core/error.h"

// The result view as the worker thread sees it: each change becomes a signal.
class ReportWorker::Lines final : public qalt::LineView {
 public:
  explicit Lines(ReportWorker& worker) : m_worker(worker) {}
  void Clear() override { emit m_worker.cleared(); }
  void Append(const std::string& line) override { emit m_worker.lineWritten(QString::fromStdString(line)); }

 private:
  ReportWorker& m_worker;
};

namespace {

int PairsOf(const qalt::MatrixStore& store) {
  const long long order = store.MatrixOrder;
  return order < 2 ? 0 : static_cast<int>(order * (order - 1) / 2);
}

}  // namespace

ReportWorker::ReportWorker(qalt::MatrixStore store, Reading read, qalt::analysis::Choices choices)
    : m_store(std::move(store)), m_read(std::move(read)), m_choices(std::move(choices)) {}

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

void ReportWorker::run() {
  try {
    m_read(m_store);
    m_session = std::make_shared<qalt::analysis::Session>(std::move(m_store), m_choices);
    m_pairsTotal.store(PairsOf(m_session->Store()), std::memory_order_release);
    Lines lines(*this);
    m_session->Sweep(&lines, &m_pairsDone, &m_cancel);
    if (const std::optional<qalt::Error>& failure = m_session->Failure()) throw *failure;
    // The status line's warnings may need the diagnosis and the
    // certificates: computed here, not on the window's thread.
    m_session->Warnings();
  } catch (...) {
    m_failure = std::current_exception();
  }
  emit ended();
}
