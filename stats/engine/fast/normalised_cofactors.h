#pragma once
// What the planner needs of the cofactors, however they are normalised: our
// value of C(a, b) / delta for one nonzero delta of known sign and magnitude
// (det M itself, or the determinant of a minor when M is singular), a bound
// that covers the reference's Cref(a, b) / delta, and whether the
// reference's elimination of that minor is safe. Internal to the fast engine.

#include <optional>

namespace qalt::fast {

struct CofactorEstimate {
  double value = 0;   // ours, C(a, b) / delta
  double radius = 0;  // |Cref(a, b) / delta - value| <= radius
  bool safe = false;  // no pivot of the reference's elimination of its minor overflows
};

class NormalisedCofactors {
 public:
  virtual ~NormalisedCofactors() = default;

  virtual CofactorEstimate Estimate(int a, int b) const = 0;
  // A radius at most Estimate's, dearer to work out, for the pairs that
  // Estimate's leave open; nothing when there is none tighter.
  virtual std::optional<double> TighterRadius(int, int) const { return std::nullopt; }
  // C(a, b), a != b, is exactly zero by the structure of M alone.
  virtual bool StructurallyZero(int a, int b) const = 0;
  // Such a zero's minor is eliminated without overflow.
  virtual bool ZeroSafe(int a, int b) const = 0;
  // Estimate(a, b) and StructurallyZero(a, b) for every b < a (row a of the
  // sweep) into estimates[b] and zeros[b]: one call per row.
  virtual void EstimateRow(int a, CofactorEstimate* estimates, bool* zeros) const {
    for (int b = 0; b < a; ++b) {
      estimates[b] = Estimate(a, b);
      zeros[b] = StructurallyZero(a, b);
    }
  }

  int detSign = 1;           // the sign of delta
  double log2AbsDetLow = 0;  // log2 |delta| lies in [low, high]
  double log2AbsDetHigh = 0;
};

}  // namespace qalt::fast
