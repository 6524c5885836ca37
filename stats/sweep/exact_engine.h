#pragma once
// The exact engine: every partial correlation and the KMO value as the
// correct rounding of the exact result for the matrix as stored (each double
// taken as the exact rational it is), by the report's own rule.
//
// With C the exact cofactors, p(i, j) = -C(i, j) / sqrt(C(i, i) C(j, j)) for
// i > j, and KMO = S_r / (S_r + sum p^2) with S_r the sum of M[i][j]^2 over
// i > j: the formulas of the reference engine, evaluated without rounding.
// Where the exact C(i, i) C(j, j) is negative, or zero with C(i, j) zero, the
// pair fails with "Invalid floating point operation"; zero with C(i, j) not
// zero, with "Floating point division by zero"; a value or a square beyond
// the extended range, with "Floating point overflow"; an exactly zero S_all,
// at the KMO quotient with "Invalid floating point operation". A matrix with
// an entry that is not finite has no exact value: the default engine runs.
//
// Certified arithmetic, in rising cost, only where the cheaper cannot decide
// a value's rendering (exact_engine.cpp says how): the double inverse with
// its error bound; ball arithmetic (Arb) on the whole matrix at rising
// precision; exact integer cofactors (FLINT) with an exact comparison for a
// value whose 18-digit reduction is a tie (exact_rendering.h).
//
// Above kMaxMatrixOrder (up to kMaxTableVariables: tables and data) the last
// two would take hours: the double inverse's bound decides, tightened by its
// observed residual, then refined columns of the inverse for what it leaves
// open. A value that none settles fails the sweep at its pair with "The
// partial correlation of variables k and c cannot be settled to three
// decimals" (the KMO value with its own sentence), its cause saying how near
// a rounding boundary the exact value lies; a matrix whose double inverse
// has no bound, at the first pair; an entry that is not finite with
// "Invalid floating point operation" there.

#include <optional>

#include "matrix/matrix_store.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/cancellation.h"
#include "stats/support/pair_consumer.h"

namespace qalt {

// What one exact sweep did, for tests and benchmarks.
struct ExactSweepStats {
  bool notFinite = false;         // an entry is not finite: the default engine ran
  int fromDoubleInverse = 0;      // pairs decided from the double inverse's bound
  int fromBalls = 0;              // pairs decided by ball arithmetic
  int fromExactCofactors = 0;     // pairs decided from exact cofactors
  int fromRefinedColumns = 0;     // pairs decided from refined columns of the inverse
  int fromObservedResiduals = 0;  // pairs decided once the inverse's observed residual bounds it
  long largestPrecision = 0;      // bits of the most precise ball inverse, 0 if none
  bool exactCofactors = false;    // the exact cofactors were computed
  // Pairs whose nearest double came from the refined inverse, from balls,
  // from exact cofactors (the rest of the pairs handed over have none, or
  // an exact zero).
  int nearestFromRefinement = 0;
  int nearestFromBalls = 0;
  int nearestFromExact = 0;
};

// The contract of RunReferenceSweep (values in sweep order, a failure at its
// pair after every earlier value, progress.sums over the values handed over)
// with the exact results. Returns the KMO value, which renders as the exact
// quotient's rounding; nothing when the quotient of progress.sums decides
// it (an exactly zero S_all, which those sums share, or the default
// engine's run). A set `cancel` stops it between its stages and between
// the pairs it hands over. Where it is settled, the double nearest each
// exact value goes to consumer.NearestDouble after the value, and the
// KMO value's to consumer.NearestKmo after the last pair, when the consumer
// wants them (WantsNearestDoubles).
std::optional<Extended> RunExactSweep(const MatrixStore& store, PairConsumer& consumer,
                                      SweepProgress& progress, const CancelToken* cancel = nullptr,
                                      ExactSweepStats* stats = nullptr);

}  // namespace qalt
