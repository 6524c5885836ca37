#pragma once
// The standard normal and bivariate normal distributions as the polychoric
// correlations need them, in extended precision and from x87 arithmetic
// alone: glibc picks its double exp, log and erf by processor (with FMA or
// without), while its long double functions are one code on every x86-64
// processor, so these values are the same bytes on any of them.

#include "core/types.h"

namespace qalt {

// P(Z <= x), with relative error about 1e-18 in the lower tail.
Extended NormalCdf(Extended x);

// The x with NormalCdf(x) = p, for p in (0, 1); correct to within a unit in
// the last place of a double.
double NormalQuantile(double p);

// A bound of an orthant with its two normal tails, which every orthant at
// that bound shares.
struct NormalPoint {
  Extended x = 0;
  Extended below = 0;  // NormalCdf(x)
  Extended above = 0;  // NormalCdf(-x)
};
NormalPoint AtPoint(Extended x);
// The point -x.
inline NormalPoint Reflected(const NormalPoint& p) { return {-p.x, p.above, p.below}; }

// P(X > h, Y > k) for standard normals with correlation rho, |rho| <= 1;
// h and k may be infinite. Genz's BVND (Drezner and Wesolowsky's method
// with Gauss-Legendre rules of 6, 12 or 20 points by |rho|; Genz 2004,
// Statistics and Computing 14, 251-260), whose absolute error is below
// 1e-15 over the whole plane; here in extended precision, so that rounding
// adds nothing of note to it. What depends on rho alone (the rule's sines
// and square roots) is worked out once for all the orthants at one rho.
class UpperOrthants {
 public:
  explicit UpperOrthants(Extended rho);
  Extended At(const NormalPoint& h, const NormalPoint& k) const;

 private:
  Extended Finite(const NormalPoint& h, const NormalPoint& k) const;

  Extended rho_;
  int points_ = 0;
  const Extended* weights_ = nullptr;
  bool nearOne_ = false;
  // Below |rho| = 0.925: asin(rho) and, for each node and its mirror, the
  // sine and 1 / (1 - sine^2).
  Extended asr_ = 0;
  Extended sine_[20] = {}, inverse_[20] = {};
  // Above: 1 - rho^2, its square root and the nodes' squares and roots.
  Extended as_ = 0, a_ = 0;
  Extended xs_[20] = {}, rs_[20] = {};
};

// One orthant alone.
Extended UpperOrthant(Extended h, Extended k, Extended rho);

// The bivariate normal density at (x, y) with correlation |rho| < 1, and its
// derivative in rho; 0 at infinite arguments.
struct DensityTerms {
  Extended density = 0;
  Extended slope = 0;  // d density / d rho
};
DensityTerms BivariateDensity(Extended x, Extended y, Extended rho);

// P(a1 < X <= a2, b1 < Y <= b2), bounds possibly infinite, with absolute
// error below 4e-15 and small relative error where the rectangle lies in a
// tail: each coordinate is reflected so that the rectangle's centre lies at
// or above zero, where the four orthants it is the sum of are small.
// Whether a coordinate is reflected.
inline bool ReflectsX(Extended low, Extended high) { return low + high < 0; }
Extended RectangleProbability(Extended a1, Extended a2, Extended b1, Extended b2, Extended rho);

}  // namespace qalt
