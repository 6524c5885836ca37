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

}  // namespace

bool RendersAlikeWithin(Extended x, Extended radius) {
  constexpr Extended kLargestJudged = 1e12L;
  constexpr Extended kFirstThreshold = kFirstRoundingBoundary * (1 - kRelativeMargin);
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
