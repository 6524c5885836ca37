#pragma once
// The one rounding rule of every fractional number in the report: the
// magnitude reduced to its leading 18 significant digits (to nearest), then
// rounded half away from zero at the third decimal; a result of zero carries
// no sign. The report renders by it; the fast engine judges against it
// whether its values and the reference engine's render alike.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The value's bits are read where it lies in memory, its sign left out: an
// x87 value that went through a register and back would cost a stalled load.
struct ExtendedBits {
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  bool Negative() const { return (signAndExponent & 0x8000) != 0; }
};
inline ExtendedBits BitsOf(const Extended& value) {
  static_assert(sizeof(Extended) >= 10, "an x87 extended value: 64-bit significand, then sign and exponent");
  ExtendedBits bits;
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  std::memcpy(&bits.signAndExponent, reinterpret_cast<const unsigned char*>(&value) + sizeof bits.significand,
              sizeof bits.signAndExponent);
  return bits;
}

// The thousandths of the value's magnitude as CertainThousandths, from its
// bits, without floating-point arithmetic: for the report's writer, which
// renders every value.
// for the report's writer, which renders every value.
//  1. The magnitude is m x 2^(u - 63), m its 64-bit significand and u the
//     exponent of its leading bit. Below 2^-11 (under 0.000488, far from the
//     first boundary 0.0005, also after the reduction) it renders as zero
//     thousandths; from 2^41 up (or not finite) nothing is said.
//  2. The scaled magnitude S = 1000 m / 2^(63 - u) as a fixed-point number
//     F = 1000 m x 2^(u + 1) with 64 fraction bits: 1000 m is below 2^74,
//     shifted left (exact) or right by at most 10 bits (truncated by less
//     than one unit).
//     Its whole part W is below 2^51.
//  3. The reduction to 18 digits moves S by at most 5e-18 S < 5e-18 (W + 1),
//     under 93 (W + 1) units of 2^-64. Where F's fraction is farther than
//     128 (W + 1) + 1 units from half, the reduced value lies on the same
//     side of W + 1/2 as S: it rounds to W, or W + 1 above half.
inline std::optional<std::uint64_t> ExactThousandths(ExtendedBits bits) {
  constexpr int kBias = 16383;
  const std::uint64_t significand = bits.significand;
  const int exponentField = bits.signAndExponent & 0x7FFF;
  if (exponentField == 0) return 0;                                              // zero or subnormal
  if (exponentField == 0x7FFF || (significand >> 63) == 0) return std::nullopt;  // not finite, not normal
  const int leadingBit = exponentField - kBias;
  if (leadingBit < -11) return 0;
  if (leadingBit > 40) return std::nullopt;
  using Unsigned128 = unsigned __int128;
  const Unsigned128 scaled = static_cast<Unsigned128>(significand) * 1000;
  const int shift = leadingBit + 1;
  const Unsigned128 fixed = shift < 0 ? scaled >> -shift : scaled << shift;  // in units of 2^-64
  const auto whole = static_cast<std::uint64_t>(fixed >> 64);
  const auto fraction = static_cast<std::uint64_t>(fixed);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  const std::uint64_t margin = ((whole + 1) << 7) + 1;
  // Which side of half the fraction lies on is a coin toss for the values
  // of a report: |fraction - half| by its sign, without a branch.
  const std::uint64_t offset = fraction - kHalf;            // two's complement of a signed difference
  const std::uint64_t below = 0 - (offset >> 63);           // all ones when fraction < half
  const std::uint64_t distance = (offset ^ below) - below;  // its magnitude, 2^63 at most
  if (distance <= margin) return std::nullopt;
  return whole + (1 - (offset >> 63));  // distance > 0: above half rounds up
}

}  // namespace qalt
