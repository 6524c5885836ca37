#pragma once
// The words every engine and every consumer of a sweep share: which engine
// runs, what the reference method computed, and the consumer that receives
// the values in sweep order.

#include "core/types.h"

namespace qalt {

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

}  // namespace qalt
