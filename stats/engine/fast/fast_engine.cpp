// The fast engine. The argument for its bounds, in this notation throughout:
//
//   M        the stored matrix (N x N), mu = max |M[k][l]|, n = N - 1
//   X        M^-1; X^ its computed value (double); D = det M
//   C(a, b)  the exact cofactor, = D * X[b][a] (the adjugate is D * X)
//   Cref     the reference engine's value of C(a, b)
//
// The argument comes in six points, each beside the code it justifies:
//
//   1. our inverse's error and the sign of D       inverse_bound.cpp (the
//                                                  factors: lu_inverse.cpp)
//   2. the reference engine's error on a cofactor  reference_error_model.cpp
//   3. a pair: certified, failing or left over     fast_plan.cpp
//   4. the sums                                    planned_sweep.cpp
//   5. the safety of the reference's eliminations  pivot_bounds.cpp
//   6. a matrix of rank N - 1: the cofactors over   bordered_cofactors.cpp
//      a regular principal minor's determinant
//
// and the rendering margin of a value is judged in renders_alike.cpp.
//
// Everything the argument does not cover (entries beyond 2^48 or subnormal,
// a matrix too badly conditioned for point 1 without a regular principal
// minor of order N - 1 for point 6, large growth) goes to the
// reference engine whole; a pair whose interval is too wide, too close to a
// rendering boundary, or one of whose minors may meet a pivot too small to
// invert, goes to the reference method alone, which fails where it must.
#include "stats/engine/fast/fast_engine.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "stats/engine/fast/planned_sweep.h"
#include "stats/engine/fast/sweep_plan.h"

namespace qalt {

void RunFastSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                  FastSweepStats* stats, const CancelToken* cancel, const WholeInverse* formed) {
  FastSweepStats local;
  FastSweepStats& counts = stats ? *stats : local;
  counts = FastSweepStats{};
  progress = SweepProgress{};
  std::optional<fast::SweepPlan> plans;
  try {
    plans = fast::PlanSweep(store, cancel, formed);
  } catch (const std::bad_alloc&) {
    // Short of memory for the plan: the reference engine needs less.
  }
  if (!plans) {
    counts.wholesale = true;
    RunWholeReferenceSweep(store, consumer, progress, counts.reference, cancel);
    return;
  }
  fast::RunPlannedSweep(store, std::move(*plans), consumer, progress, counts, cancel);
}

}  // namespace qalt
