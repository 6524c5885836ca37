#pragma once
// The fast engine's sweep along a plan: certified values from the plan, the
// others from the reference method, and the sums kept within a tracked
// drift of the reference's (summed again with the reference's values of the
// widest pairs where that drift could show in the report). Internal to the
// fast engine.

#include <vector>

#include "matrix/matrix_store.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/fast/sweep_plan.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_consumer.h"

namespace qalt::fast {

// RunFastSweep's contract for a plan from PlanSweep(store).
void RunPlannedSweep(const MatrixStore& store, SweepPlan plans, PairConsumer& consumer,
                     SweepProgress& progress, FastSweepStats& stats, const CancelToken* cancel);

}  // namespace qalt::fast
