// Whether the fast engine's value and the reference engine's render alike,
// judged against the report's rounding rule.
#include <cmath>

#include "core/decimal_rounding.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/fast/renders_alike.h"

namespace qalt {

bool RendersAlikeWithin(Extended x, Extended radius) {
  constexpr Extended kLargestJudged = 1e12L;
  constexpr Extended kFirstThreshold = kFirstRoundingBoundary * (1 - fast::kRendersAlikeMargin);
  if (fast::RendersAlikeInDouble(static_cast<double>(x), static_cast<double>(radius))) {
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
  // about 2^-64 of m: both well inside m * fast::kRendersAlikeMargin.
  const Extended reach = radius * (1 + 0x1p-40L) + m * fast::kRendersAlikeMargin + 0x1p-16000L;
  if (m <= reach) return m + reach < kFirstThreshold;  // both signs, all "0.000"
  return DistanceToRoundingBoundary(m) > reach;
}

}  // namespace qalt
