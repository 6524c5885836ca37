#pragma once
// The upper tail of the chi-squared distribution, P(X >= x) for df degrees of
// freedom, which is the regularised upper incomplete gamma function
// Q(df / 2, x / 2) (Abramowitz & Stegun 26.4.19), far into the tail.
//
// The p-value comes from Boost.Math (cdf(complement(chi_squared(df), x))).
// Its logarithm comes from Boost's Q in long double while that is a normal
// long double (down to about 1e-4931), and beyond from the continued fraction
// ln Q(a, y) = -y + a ln y - ln Gamma(a) + ln(1 / (y + 1 - a - 1 (1 - a) /
// (y + 3 - a - 2 (2 - a) / (y + 5 - a - ...)))) (A&S 6.5.31, evaluated by
// Lentz's method as in Numerical Recipes, 6.2), which holds for any y > 0 and
// converges fast where Q is that small (y well above a).

namespace qalt {

struct ChiSquaredTail {
  // The tail probability. When it is below the smallest normal double
  // (2.2e-308), pValue is that smallest normal double, an upper bound, and
  // pValueIsUpperBound is set: the value itself is then log10PValue. Never 0.
  double pValue = 1;
  bool pValueIsUpperBound = false;
  double log10PValue = 0;  // log10 of the tail probability; always finite
};

// For finite x >= 0 and finite df > 0 (x is clamped to 0 from below).
ChiSquaredTail ChiSquaredUpperTail(double x, double df);

}  // namespace qalt
