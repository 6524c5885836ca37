#include "stats/engine/reference/reference_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "stats/engine/reference/reference_pairs.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/sweep_order.h"

namespace qalt {
namespace {

void CheckOrder(std::int32_t order) {
  if (order > kMaxMatrixOrder) throw OrderTooLargeError(order);
}

}  // namespace

unsigned ThreadsWorthUsing(int order) {
  // A worker takes some 50 microseconds to start and join, about the time of
  // factorising 1e5 units of (order - 1)^3, so each should get that much work.
  constexpr double kWorkPerWorker = 1e5;
  if (order < 2) return 1;
  const double cofactors = order * (order - 1.0) / 2 + order;  // in double: no int overflow
  const double workers = cofactors * std::pow(order - 1, 3) / kWorkPerWorker;
  return static_cast<unsigned>(std::clamp(workers, 1.0, static_cast<double>(AllCores())));
}

void RunReferenceSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                       unsigned threads, const CancelToken* cancel) {
  progress = SweepProgress{};
  const std::int32_t order = store.MatrixOrder;
  CheckOrder(order);
  if (order < 2) return;

  const std::vector<SweepPair> pairs = PairsInSweepOrder(order);
  ReferencePairs reference(store, threads, cancel);
  reference.Expect(pairs);
  for (const SweepPair pair : pairs) {
    ThrowIfCancelled(cancel);
    Extended p;
    try {
      p = reference.Partial(pair);
      AddPair(progress.sums, store.CorrMatrix[pair.i][pair.j], p);
    } catch (const Cancelled&) {
      throw;  // no pair failed
    } catch (...) {
      progress.failedPair.emplace(pair.i, pair.j);
      throw;
    }
    consumer.Partial(pair.i, pair.j, p);
    if (EndsRow(pair)) consumer.RowComplete(pair.i);
  }
}

namespace {

// Counts the values handed over on their way to the consumer.
class CountingPairs : public PairConsumer {
 public:
  CountingPairs(PairConsumer& next, long long& count) : next_(next), count_(count) {}
  void Partial(int i, int j, Extended p) override {
    ++count_;
    next_.Partial(i, j, p);
  }
  void RowComplete(int i) override { next_.RowComplete(i); }

 private:
  PairConsumer& next_;
  long long& count_;
};

}  // namespace

void RunWholeReferenceSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                            ReferenceUse& use, const CancelToken* cancel) {
  const bool askedFor = use.askedFor;
  use = ReferenceUse{};
  use.wholeSweep = true;
  use.askedFor = askedFor;
  CountingPairs counting(consumer, use.pairs);
  const auto start = std::chrono::steady_clock::now();
  const auto addTime = [&] {
    use.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  try {
    RunReferenceSweep(store, counting, progress, ThreadsWorthUsing(store.MatrixOrder), cancel);
  } catch (...) {
    addTime();
    throw;
  }
  addTime();
}

}  // namespace qalt
