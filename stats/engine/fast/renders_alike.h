#pragma once
// The quick half of RendersAlikeWithin (fast_engine.h), inline for the
// planner, which asks it for every pair. Internal to the fast engine.

#include <cmath>
#include <cstdint>

#include "core/decimal_rounding.h"
#include "core/types.h"

namespace qalt::fast {

// The relative margin for the reduction to 18 significant digits and for the
// arithmetic of the judgement (about 2^-64 of the magnitude).
inline constexpr Extended kRendersAlikeMargin = 0x1p-50L;
static_assert(kReductionRelativeError + 0x1p-63L < kRendersAlikeMargin,
              "the margin must cover the reduction");

// The judgement in double, for values far inside its range: true only where
// every value within `radius` of `x` certainly renders alike, and then
// RendersAlikeWithin(x, radius) is true as well. The scaled magnitude errs
// by a unit of 2^-53 of itself, its fraction then by at most a unit of 2^-53
// of 1/2, and the division by a unit more: all well inside the margin of
// 2^-48 of the magnitude and 2^-60 absolute added to the reach.
inline bool RendersAlikeInDouble(double x, double radius) {
  constexpr double kFirstThresholdDouble = static_cast<double>(kFirstRoundingBoundary) * (1 - 0x1p-40);
  const double m = std::fabs(x);
  if (!(m <= 1e12) || !(radius >= 0) || !(radius <= 1)) return false;
  const double reach =
      radius * (1 + 0x1p-40) + m * static_cast<double>(kRendersAlikeMargin) + m * 0x1p-48 + 0x1p-60;
  if (m <= reach) return m + reach < kFirstThresholdDouble;
  // scaled is at most 1e15, below 2^53: its integer part by conversion is
  // exact, and is its floor, as it is not negative.
  const double scaled = m * 1000;
  const double whole = static_cast<double>(static_cast<std::int64_t>(scaled));
  return std::fabs(scaled - whole - 0.5) / 1000 > reach;
}

}  // namespace qalt::fast
