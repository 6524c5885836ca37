#pragma once
// The reference engine: every cofactor from its own factorised minor, the
// definition of the results. The cofactors are computed ahead on worker
// threads; the values reach the consumer in sweep order on the calling thread.

#include <optional>
#include <utility>

#include "matrix/matrix_store.h"
#include "stats/cancellation.h"
#include "stats/pair_arithmetic.h"
#include "stats/pair_sweep.h"

namespace qalt {

// The outcome of one sweep as far as it got: the sums over the pairs done and
// the pair whose computation failed, if one did.
struct SweepProgress {
  KmoSums sums;
  std::optional<std::pair<int, int>> failedPair;
};

// How many threads pay off for a sweep of `order` variables: all cores for
// large matrices, fewer for small ones, 1 (no worker) for the smallest.
unsigned ThreadsWorthUsing(int order);

// Walks the pairs of the stored matrix (orders up to kMaxMatrixOrder), hands
// every p to the consumer and adds it to progress.sums. `threads` workers
// compute the cofactors (1: all on the calling thread); the results do not
// depend on it. A failure throws after every earlier value was handed over.
// Once `cancel` is set the sweep throws Cancelled, before the next pair or
// while it waits for one.
void RunReferenceSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                       unsigned threads, const CancelToken* cancel = nullptr);

// RunReferenceSweep with the threads that pay off, its work counted in
// `use` as it goes (every value handed over, the time taken), so that a
// failure leaves the count so far.
void RunWholeReferenceSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                            ReferenceUse& use, const CancelToken* cancel = nullptr);

}  // namespace qalt
