#pragma once
// The reference engine: every cofactor from its own factorised minor, the
// definition of the results. The cofactors are computed ahead on worker
// threads; the values reach the consumer in sweep order on the calling thread.

#include <cstdint>
#include <optional>
#include <utility>

#include "matrix/matrix_store.h"
#include "stats/support/cancellation.h"
#include "stats/support/pair_arithmetic.h"
#include "stats/support/pair_consumer.h"

namespace qalt {

// The determinant of an n x n matrix from its LU factors (U's diagonal on A's
// diagonal) and pivot indices. Reads A[i][i] and Pivots[i] only.
Extended DeterminantFromLU(const TReal2DArray& A, const TInteger1DArray& Pivots, std::int32_t n);
// The determinant of the n x n matrix A, from a factorised copy; A is unchanged.
Extended Determinant(const TReal2DArray& A, std::int32_t n);
// C(a, b) of store.CorrMatrix: (-1)^(a+b) times the determinant of the
// minor without row a and column b. Needs 2 <= N <= 256 and a, b < N.
Extended Cofactor(const MatrixStore& store, std::uint8_t a, std::uint8_t b);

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
