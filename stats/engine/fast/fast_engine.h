#pragma once
// The fast engine: the reference engine's report at the cost of one
// factorisation of the whole matrix.
//
// Every cofactor is the determinant times an entry of the inverse, so the
// partial correlations follow from one inverse: p(i, j) = -sign(det) *
// X[j][i] / sqrt(X[i][i] * X[j][j]) with X = M^-1. Alongside, a bound covers
// both the error of that inverse and the error of the reference engine's own
// computation (a double-precision LU factorisation of each minor, then an
// extended product). A value is handed over only where every value within
// its bound renders alike in the report and no factorisation of the
// reference's can overflow; everywhere else the pair is computed by the
// reference method itself, so the report and any failure (message and pair)
// are the reference engine's. fast_engine.cpp maps out the argument for the
// bound.

#include <cstdint>
#include <optional>
#include <vector>

#include "matrix/matrix_store.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_consumer.h"

namespace qalt {

class WholeInverse;

enum class FastPairKind : std::uint8_t {
  FromInverse,        // p from the inverse, certified to render as the reference's
  ExactZero,          // C(i, j) is exactly zero, so p is a zero (its sign aside)
  InvalidSquareRoot,  // c_j * c_i is certainly negative: the reference fails here
  Reference,          // left to the reference method
};

struct FastPairPlan {
  FastPairKind kind = FastPairKind::Reference;
  Extended p = 0;
  Extended radius = 0;  // FromInverse: |p - the reference's p| <= radius
};

// What the fast engine will do with each pair, in sweep order; nothing when
// the matrix is outside what its bounds cover (then the reference engine
// runs the whole sweep). Throws Cancelled between its steps once `cancel` is set.
std::optional<std::vector<FastPairPlan>> PlanFastSweep(const MatrixStore& store,
                                                       const CancelToken* cancel = nullptr);

// What one fast sweep did, for tests and benchmarks.
struct FastSweepStats {
  bool wholesale = false;     // the reference engine ran the whole sweep
  int certifiedPairs = 0;     // pairs handed over from the inverse
  int referencePairs = 0;     // pairs computed by the reference method
  bool exactSums = false;     // the sums were recomputed by the reference method
  int sumReferencePairs = 0;  // certified pairs whose reference value the sums took instead
  ReferenceUse reference;     // every value the reference method computed, by why
};

// The contract of RunReferenceSweep (values in sweep order, a failure at the
// same pair with the same message, every earlier value handed over), with
// the same report: each p renders as the reference engine's does, and so
// does S_r / S_all from progress.sums, which is zero exactly when the
// reference engine's is. S_r is always the reference engine's to the bit.
// Cancellation as RunReferenceSweep's. `formed`, where it is given, is a
// WholeInverse of `store`: its inverse is taken instead of forming the same.
void RunFastSweep(const MatrixStore& store, PairConsumer& consumer, SweepProgress& progress,
                  FastSweepStats* stats = nullptr, const CancelToken* cancel = nullptr,
                  const WholeInverse* formed = nullptr);

// True when every value within `radius` of `x` renders alike in the report
// (three decimals from the leading 18 digits, half away from zero, no sign on
// a zero result), judged with margins; false when that cannot be shown.
bool RendersAlikeWithin(Extended x, Extended radius);

}  // namespace qalt
