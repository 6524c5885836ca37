#pragma once
// The units of the fast engine's error bounds: unit roundoffs, gamma(k) and
// the slack every bound is widened by for the rounding of its own terms.
// Internal to stats: the inverse, the engines and the certificates take them.

#include <cmath>
#include <numeric>
#include <vector>

#include "core/types.h"

namespace qalt::fast {

inline constexpr double kUnit = 0x1p-53;             // unit roundoff of double
inline constexpr Extended kUnitExt = 0x1p-64L;       // unit roundoff of extended
inline constexpr double kSubnormalUnit = 0x1p-1074;  // the smallest double
// Every bound is widened by this factor for the rounding of its own terms.
inline constexpr double kBoundSlack = 1 + 0x1p-30;

// gamma(k) = k u / (1 - k u): the relative error of k roundings.
inline double Gamma(double k, double unit) { return k * unit / (1 - k * unit); }

inline double Norm2(const std::vector<double>& v) {
  return std::sqrt(std::accumulate(v.begin(), v.end(), 0.0, [](double s, double x) { return s + x * x; }));
}

inline double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

}  // namespace qalt::fast
