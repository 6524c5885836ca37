#pragma once
// Cofactors of the stored matrix, the partial correlation of every pair of
// variables and the Kaiser-Meyer-Olkin measure.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/cancellation.h"

namespace qalt {

class WholeInverse;

// The determinant of an n x n matrix from its LU factors (U's diagonal on A's
// diagonal) and pivot indices. Reads A[i][i] and Pivots[i] only.
Extended DeterminantFromLU(const TReal2DArray& A, const TInteger1DArray& Pivots, std::int32_t n);
// The determinant of the n x n matrix A, from a factorised copy; A is unchanged.
Extended Determinant(const TReal2DArray& A, std::int32_t n);
// C(a, b) of store.CorrMatrix: (-1)^(a+b) times the determinant of the
// minor without row a and column b. Needs 2 <= N <= 256 and a, b < N.
Extended Cofactor(const MatrixStore& store, std::uint8_t a, std::uint8_t b);

enum class Engine {
  Reference,  // one factorised minor per cofactor: the definition of the results
  Fast,       // the same results from one factorisation of the whole matrix
  Exact,      // the correct rounding of the exact results for the stored values
};
inline constexpr Engine kDefaultEngine = Engine::Fast;

// How many pairs of a sweep the reference method computed (three factorised
// minors each), and why: what makes a run slow. Each pair counts once, under
// the first reason that sent it there.
struct ReferenceUse {
  bool wholeSweep = false;     // every pair: the reference engine, or no plan could be formed
  bool askedFor = false;       // the reference engine was asked for
  long long pairs = 0;         // values the reference method computed
  long long nearBoundary = 0;  // a rendering boundary lies within the inverse's bound
  long long uncertainCofactors =
      0;  // the inverse's diagonal too uncertain, or their product near the range's ends
  long long possibleOverflow = 0;  // an elimination of the reference method could overflow
  long long exactSums = 0;         // the KMO sums needed the reference's own values
  long long twoVariables = 0;      // a matrix of two variables, whose cofactors are its entries
  double seconds = 0;              // time the sweep spent on the reference values
};

// Receives the values of one sweep, in sweep order.
class PairConsumer {
 public:
  virtual ~PairConsumer() = default;
  // p(i, j) for i > j: i = 1 .. N-1, and within each i, j = 0 .. i-1.
  virtual void Partial(int i, int j, Extended p) = 0;
  // Row i is complete: called right after Partial(i, i - 1).
  virtual void RowComplete(int i) = 0;
  // The exact engine's, right after Partial(i, j, p) where it is settled:
  // the double nearest the exact p(i, j), which p (rounded to render as the
  // exact value does) need not be.
  virtual void NearestDouble(int /*i*/, int /*j*/, double /*p*/) {}
  // The exact engine's, after the last pair where it is settled: the
  // double nearest the exact KMO value.
  virtual void NearestKmo(double /*kmo*/) {}
  // Whether the exact engine is to settle those doubles, which cost time and
  // memory that an output of three decimals does without.
  virtual bool WantsNearestDoubles() const { return false; }
};

// The engine that a sweep of `store` asked for `asked` runs: the exact
// engine above kMaxMatrixOrder (up to kMaxTableVariables), else `asked`.
Engine EngineThatRuns(const MatrixStore& store, Engine asked);

// One run over the pairs of the stored matrix. The store must hold an order
// of at most kMaxTableVariables and must not change while the sweep lives;
// above kMaxMatrixOrder the exact engine runs whichever engine is asked for,
// and above kMaxTableVariables the engine asked for refuses the order.
// Once `cancel` is set, Run stops soon by throwing Cancelled. `formed`,
// where it is given, is a WholeInverse of `store` (whole_inverse.h) that
// the fast engine takes instead of forming the same; it must outlive Run.
class PairSweep {
 public:
  explicit PairSweep(const MatrixStore& store, Engine engine = kDefaultEngine,
                     const CancelToken* cancel = nullptr, const WholeInverse* formed = nullptr);

  // Hands every p to the consumer and adds the pair to both sums. A failure
  // at pair (i, j) throws after every value before it has been handed over
  // and none after.
  void Run(PairConsumer& consumer);

  // S_r / S_all, computed when asked for (after Run). Throws
  // "Invalid floating point operation" when S_all is zero. The exact engine's
  // is the exact quotient's, which the sums can only approximate.
  Extended Kmo() const;

  Extended SumR() const { return sumR_; }
  Extended SumAll() const { return sumAll_; }
  // The pair at which Run failed, if it did.
  std::optional<std::pair<int, int>> FailedPair() const { return failedPair_; }
  // What the reference method computed during Run (nothing for the exact
  // engine, which never calls it).
  const ReferenceUse& Reference() const { return reference_; }

 private:
  const MatrixStore& store_;
  Engine engine_;
  const CancelToken* cancel_;
  const WholeInverse* formed_;
  Extended sumR_ = 0;
  Extended sumAll_ = 0;
  std::optional<std::pair<int, int>> failedPair_;
  std::optional<Extended> exactKmo_;
  ReferenceUse reference_;
};

}  // namespace qalt
