#pragma once
// One run of the pair sweep kept whole for the machine-readable outputs: the
// value of every pair done, the sums, and the KMO value or the failure.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/support/pair_arithmetic.h"
#include "stats/sweep/pair_sweep.h"

namespace qalt {

// Pair (i, j), i > j, indices from 0: r = M[i][j] from the lower triangle, as
// the sums take it, and the partial correlation p.
struct PairValue {
  int i = 0;
  int j = 0;
  double r = 0;
  Extended p = 0;
};

// Variable k's adequacy: the sums of r^2 and of r^2 + p^2 over the pairs that
// contain k, added in sweep order as the overall sums are, and their quotient.
struct ItemAdequacy {
  KmoSums sums;
  std::optional<Extended> msa;  // none when both sums are zero (0 / 0)
};

struct SweepRecord {
  int order = 0;
  std::vector<std::string> names;     // the variables' names, VariableName of each
  std::optional<std::int64_t> cases;  // how many cases the matrix came from, when known
  std::vector<PairValue> pairs;       // in sweep order; on a failure, those before it (none kept: empty)
  KmoSums sums;                       // over `pairs`
  std::optional<Extended> kmo;        // when every pair and the quotient succeeded
  // Each variable's adequacy (PerItemAdequacy), once every pair is done and kept.
  std::vector<ItemAdequacy> adequacy;
  // The exact engine's doubles nearest the exact results: empty, or one per
  // pair (NaN where none was settled); the KMO value's where settled.
  std::vector<double> nearest;
  std::optional<double> nearestKmo;
  bool allPairsDone = false;  // the KMO quotient may still have failed
  std::optional<Error> failure;
  std::optional<std::pair<int, int>> failedPair;  // (i, j) when a pair failed
  ReferenceUse reference;                         // what the reference method computed
};

// Keeps the values of a sweep as they arrive, adding each pair to the sums
// in sweep order with the sweep's own arithmetic, so that the sums and the
// KMO value come out as the sweep's.
class SweepRecorder : public PairConsumer {
 public:
  // Whether the values are kept (the record's `pairs`, `sums` and `kmo`), or
  // only counted, for an output that has them already and needs the outcome
  // alone: then the record's `failure`, `failedPair` and `allPairsDone` are
  // as when kept (a failure of the KMO quotient is the sweep's own), and its
  // `pairs`, `sums` and `kmo` are left empty.
  enum class Values { Kept, Counted };

  // `nearestDoubles`: whether kept values take the exact engine's nearest
  // doubles too (record.nearest), which JSON and CSV write.
  explicit SweepRecorder(const MatrixStore& store, Values values = Values::Kept, bool nearestDoubles = true);

  void Partial(int i, int j, Extended p) override;
  void RowComplete(int) override {}
  void NearestDouble(int i, int j, double p) override;
  void NearestKmo(double kmo) override;
  bool WantsNearestDoubles() const override { return values_ == Values::Kept && nearestDoubles_; }

  // The record of the sweep that has ended, with its `failure` if it failed.
  // A sweep hands over every value before a failed pair, so a failure with
  // pairs missing is put at the first of them. Forms the KMO value when the
  // sweep succeeded (a failure of the quotient is recorded as well).
  SweepRecord Finish(std::optional<Error> failure) &&;

 private:
  const MatrixStore& store_;
  Values values_;
  bool nearestDoubles_;
  std::size_t pairsDone_ = 0;
  SweepRecord record_;
};

// Whether pair k of the record has the double nearest its exact value.
inline bool HasNearestDouble(const SweepRecord& record, std::size_t k) {
  return k < record.nearest.size() && !std::isnan(record.nearest[k]);
}

// Runs the sweep over the store and keeps what it produced. Computation
// failures are recorded, not thrown.
SweepRecord RecordSweep(const MatrixStore& store, Engine engine = kDefaultEngine);

}  // namespace qalt
