// Whether the fast engine's value and the reference engine's render alike,
// judged against the report's rounding rule.
#include <cmath>

#include "core/decimal_rounding.h"
#include "stats/fast_engine.h"

namespace qalt {

namespace {

// The relative margin for the reduction to 18 significant digits and for the
// arithmetic here (about 2^-64 of the magnitude).
constexpr Extended kRelativeMargin = 0x1p-50L;
static_assert(kReductionRelativeError + 0x1p-63L < kRelativeMargin, "the margin must cover the reduction");

// The same judgement in double, for values far inside its range: true only
// where every value within `radius` of `x` certainly renders alike. The
// scaled magnitude errs by a unit of 2^-53 of itself, its fraction then by
// at most a unit of 2^-53 of 1/2, and the division by a unit more: all well
// inside the margin of 2^-48 of the magnitude and 2^-60 absolute added to
// the reach.
bool RendersAlikeInDouble(double x, double radius) {
  constexpr double kFirstThresholdDouble = static_cast<double>(kFirstRoundingBoundary) * (1 - 0x1p-40);
  const double m = std::fabs(x);
  if (!(m <= 1e12) || !(radius >= 0) || !(radius <= 1)) return false;
  const double reach =
      radius * (1 + 0x1p-40) + m * static_cast<double>(kRelativeMargin) + m * 0x1p-48 + 0x1p-60;
  if (m <= reach) return m + reach < kFirstThresholdDouble;
  const double scaled = m * 1000;
  return std::fabs(scaled - std::floor(scaled) - 0.5) / 1000 > reach;
}

}  // namespace

bool RendersAlikeWithin(Extended x, Extended radius) {
  constexpr Extended kLargestJudged = 1e12L;
  constexpr Extended kFirstThreshold = kFirstRoundingBoundary * (1 - kRelativeMargin);
  if (RendersAlikeInDouble(static_cast<double>(x), static_cast<double>(radius))) {
    // Alike around the double nearest x, whose distance from x (at most
    // 2^-53 of m) the margins hold many times over; the conversion of the
    // radius errs by as little, against its 2^-40 share.
    return true;
  }
  if (!std::isfinite(x) || !(radius >= 0) || !std::isfinite(radius)) return false;
  const Extended m = std::fabs(x);
  if (m > kLargestJudged) return false;
  // The reduction to 18 significant digits moves a threshold by at most
  // kReductionRelativeError of its value, and the arithmetic here errs by
  // about 2^-64 of m: both well inside m * kRelativeMargin.
  const Extended reach = radius * (1 + 0x1p-40L) + m * kRelativeMargin + 0x1p-16000L;
  if (m <= reach) return m + reach < kFirstThreshold;  // both signs, all "0.000"
  return DistanceToRoundingBoundary(m) > reach;
}

}  // namespace qalt
