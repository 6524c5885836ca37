#include "stats/sweep/sweep_record.h"

#include "stats/sweep/adequacy.h"

#include <algorithm>
#include <cmath>

#include "core/attempt.h"
#include "stats/support/sweep_order.h"

namespace qalt {

SweepRecorder::SweepRecorder(const MatrixStore& store, Values values, bool nearestDoubles)
    : store_(store), values_(values), nearestDoubles_(nearestDoubles) {
  record_.order = store.MatrixOrder;
  record_.names.reserve(static_cast<std::size_t>(std::max(store.MatrixOrder, 0)));
  for (int k = 0; k < store.MatrixOrder; ++k) record_.names.push_back(VariableName(store, k));
  record_.cases = store.CaseCount;
  // Room for every pair at once, rather than a copy at every doubling.
  if (values_ == Values::Kept && store.MatrixOrder > 0 && store.MatrixOrder <= kMaxTableVariables) {
    record_.pairs.reserve(PairCount(store.MatrixOrder));
  }
}

void SweepRecorder::Partial(int i, int j, Extended p) {
  ++pairsDone_;
  if (values_ == Values::Counted) return;
  const double r = store_.CorrMatrix[i][j];
  record_.pairs.push_back({i, j, r, p});
  // The sweep added this pair to its sums before handing it over, so the
  // same addition cannot overflow here.
  AddPair(record_.sums, r, p);
}

void SweepRecorder::NearestDouble(int, int, double p) {
  if (values_ == Values::Counted || record_.pairs.empty()) return;
  // Of the pair handed over last.
  record_.nearest.resize(record_.pairs.size(), NAN);
  record_.nearest.back() = p;
}

void SweepRecorder::NearestKmo(double kmo) {
  if (values_ == Values::Kept) record_.nearestKmo = kmo;
}

SweepRecord SweepRecorder::Finish(std::optional<Error> failure) && {
  const bool orderCovered = record_.order <= kMaxTableVariables;
  record_.allPairsDone = orderCovered && pairsDone_ == PairCount(record_.order);
  if (failure && orderCovered && !record_.allPairsDone) {
    const SweepPair first = PairAt(pairsDone_);
    record_.failedPair = std::pair(first.i, first.j);
  }
  record_.failure = std::move(failure);
  if (!record_.nearest.empty()) record_.nearest.resize(record_.pairs.size(), NAN);
  if (record_.allPairsDone && values_ == Values::Kept) {
    // Every output that shows the variables' adequacy reads it here.
    record_.adequacy = PerItemAdequacy(record_);
    if (!record_.failure) record_.failure = Attempt([&] { record_.kmo = KmoQuotient(record_.sums); });
  }
  return std::move(record_);
}

SweepRecord RecordSweep(const MatrixStore& store, Engine engine) {
  SweepRecorder recorder(store);
  PairSweep sweep(store, engine);
  std::optional<Error> failure = Attempt([&] { sweep.Run(recorder); });
  SweepRecord record = std::move(recorder).Finish(std::move(failure));
  record.reference = sweep.Reference();
  // The exact engine's KMO value is the exact quotient's, not that of the sums
  // of the values handed over.
  if (engine == Engine::Exact && record.allPairsDone && !record.failedPair) {
    record.kmo.reset();
    record.failure = Attempt([&] { record.kmo = sweep.Kmo(); });
  }
  return record;
}

}  // namespace qalt
