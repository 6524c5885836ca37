#pragma once
// The one rounding rule of every fractional number in the report: the
// magnitude reduced to its leading 18 significant digits (to nearest), then
// rounded half away from zero at the third decimal; a result of zero carries
// no sign. The report renders by it; the fast engine judges against it
// whether its values and the reference engine's render alike.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"

namespace qalt {

inline constexpr int kSignificantDigits = 18;
inline constexpr int kRoundedDecimals = 3;
// 10^kRoundedDecimals: the rounded values are whole multiples of its inverse.
inline constexpr Extended kRoundingScale = 1000;
static_assert(kRoundingScale == 1e3L, "the scale must match the decimals");

// The reduction to 18 digits moves a magnitude by at most half a unit of its
// 18th digit, this fraction of the magnitude.
inline constexpr Extended kReductionRelativeError = 5e-18L;

// A magnitude reduced to 18 significant digits: d[0].d[1]...d[17] times
// 10^exponent, each digit 0 to 9; all zero for a zero.
struct LeadingDigits {
  std::array<int, kSignificantDigits> d{};
  int exponent = 0;

  // The digit of weight 10^power; digits beyond the 18th count as zeros.
  int At(int power) const {
    const int index = exponent - power;
    return index >= 0 && index < kSignificantDigits ? d[index] : 0;
  }
};

// The C library converts the binary value exactly and rounds to nearest at
// the 18th digit, in the "C" locale whatever the process's is.
LeadingDigits ReduceToLeadingDigits(Extended magnitude);

// The magnitude rounded half away from zero at the third decimal, looking at
// the fourth decimal only: "<integer digits><three decimals>", no point, no
// leading zeros beyond the one before the decimals.
std::string ThousandthsDigits(const LeadingDigits& digits);

// True when the rounded digits are all zero: the rendered value has no sign.
bool RoundsToZero(const std::string& thousandthsDigits);

// The rounded value changes only at magnitudes (k + 1/2) / 1000 before the
// reduction to 18 digits. The smallest of them: below it, "0.000".
inline constexpr Extended kFirstRoundingBoundary = 0.5L / kRoundingScale;
// The distance from `magnitude` to the nearest of those boundaries, in
// extended arithmetic (about 2^-64 of the magnitude off). Inline: the fast
// engine asks it for every pair.
inline Extended DistanceToRoundingBoundary(Extended magnitude) {
  const Extended scaled = magnitude * kRoundingScale;
  return std::fabs(scaled - std::floor(scaled) - 0.5L) / kRoundingScale;
}

// The rounded magnitude in whole thousandths without forming its digits,
// where the outcome is certain: the reduction to 18 digits moves the scaled
// magnitude by at most 5e-18 of itself and the scaling here by 2^-64 of it,
// so a scaled magnitude farther than kCertainMargin of itself from every
// k + 1/2 rounds as the digits would. Nothing for a magnitude nearer a
// boundary, from kCertainLimit up, or not finite: then the digits decide.
inline constexpr Extended kCertainMargin = 1e-15L;
inline constexpr Extended kCertainLimit = 1e14L;
inline std::optional<std::uint64_t> CertainThousandths(Extended magnitude) {
  if (!(magnitude >= 0 && magnitude < kCertainLimit)) return std::nullopt;
  const Extended scaled = magnitude * kRoundingScale;
  const Extended whole = std::floor(scaled);
  const Extended fraction = scaled - whole;  // exact
  if (!(std::fabs(fraction - 0.5L) > kCertainMargin * scaled)) return std::nullopt;
  return static_cast<std::uint64_t>(whole) + (fraction > 0.5L ? 1 : 0);
}

}  // namespace qalt
