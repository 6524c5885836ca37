#pragma once
// A decimal digits x 10^scale rounded to the nearest value with a 64-bit
// significand, ties to even, as the C library's strtold rounds it, found by
// integer arithmetic; and that value rounded on to the nearest double, as the
// x87 does when it stores an extended value as a double. Inline: a reader
// converts every number of a file through here.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace qalt {

// significand x 2^exponent, 2^63 <= significand < 2^64.
struct ExtendedParts {
  std::uint64_t significand;
  int exponent;
};

// The powers of ten whose 128-bit table entries exist: beyond them a value
// of at most 19 digits is zero or infinite as a double.
inline constexpr int kSmallestDecimalScale = -342;
inline constexpr int kLargestDecimalScale = 308;

namespace decimal_detail {

static_assert(std::numeric_limits<long double>::digits == 64 && std::endian::native == std::endian::little,
              "an x87 extended value is built from its significand and its sign and exponent bits");

using Unsigned128 = unsigned __int128;

// T, 2^127 <= T < 2^128, with 5^q = T_exact x 2^(floor(log2 5^q) - 127) and
// T = T_exact rounded down; written by scripts/gen/powers_of_five.py.
struct PowerOfFive {
  std::uint64_t high;
  std::uint64_t low;
};
inline constexpr int kPowerCount = kLargestDecimalScale - kSmallestDecimalScale + 1;
extern const PowerOfFive kPowersOfFive[kPowerCount];

// Up to here the table's significands are the powers themselves.
inline constexpr int kLargestExactPowerOfFive = 55;  // 5^55 < 2^128

// floor(log2(5^q)) for every scale of the table (checked by the generator).
constexpr int FloorLog2OfPowerOfFive(int q) { return ((q * 217706) >> 16) - q; }

// high x 2^128 + low, a value below 2^192.
struct Wide {
  std::uint64_t high;
  Unsigned128 low;
};

inline Wide Product(std::uint64_t digits, PowerOfFive power) {
  const Unsigned128 byLow = static_cast<Unsigned128>(digits) * power.low;
  const Unsigned128 byHigh = static_cast<Unsigned128>(digits) * power.high;
  const Unsigned128 middle = (byLow >> 64) + static_cast<std::uint64_t>(byHigh);  // below 2^65
  return {static_cast<std::uint64_t>(byHigh >> 64) + static_cast<std::uint64_t>(middle >> 64),
          (middle << 64) | static_cast<std::uint64_t>(byLow)};
}

// x x 2^exponent (x at least 2^190) rounded to a 64-bit significand, ties to
// even; `uncertain` when x might stand for any value up to x + 2^64 and one
// of those would round otherwise. Without branches on the bits: whether x
// reaches 2^191 and which way it rounds are each a coin toss for the
// numbers of a file.
struct RoundedProduct {
  ExtendedParts parts;
  bool uncertain;
};
inline RoundedProduct RoundToSignificand(Wide x, int exponent) {
  constexpr Unsigned128 kHalf = static_cast<Unsigned128>(1) << 127;
  const auto shift = static_cast<int>(1 - (x.high >> 63));  // 1 when x is below 2^191
  const std::uint64_t significand = (x.high << shift) | (static_cast<std::uint64_t>(x.low >> 127) & shift);
  // What lies below the significand, scaled so that half its unit is 2^127:
  // it rounds up when rest + 2^127 - 1 + (the significand's last bit) carries.
  const Unsigned128 rest = x.low << shift;
  const Unsigned128 toCarry = kHalf - 1 + (significand & 1);
  Unsigned128 ignored;
  const bool up = __builtin_add_overflow(rest, toCarry, &ignored);
  // Up to x + 2^64 the scaled rest grows by less than 2^65: from below half
  // (or at it) it may pass half. A carry into the significand from a rest
  // above half rounds down to the same value that x rounds up to.
  constexpr Unsigned128 kReach = static_cast<Unsigned128>(1) << 65;
  const bool uncertain = rest - (kHalf - kReach) <= kReach;
  std::uint64_t rounded;
  if (__builtin_add_overflow(significand, static_cast<std::uint64_t>(up), &rounded)) {
    return {{std::uint64_t{1} << 63, exponent + 129 - shift}, uncertain};  // 2^64 = 2^63 x 2
  }
  return {{rounded, exponent + 128 - shift}, uncertain};
}

}  // namespace decimal_detail

// `digits` (not zero) x 10^scale rounded to 64 bits, ties to even, where
// the arithmetic below settles it; nothing where it does not (about one
// input in 2^61, right at a midpoint between two extended values) or
// outside the table's scales: there the caller takes the C library's way.
//
// With the digits shifted up to N, 2^63 <= N < 2^64, and T the table's
// significand of 5^scale, the value is N x T_exact x 2^e:
//  1. P = N x T, the whole 192-bit product, is at least 2^190; the exact
//     product N x T_exact is P where T is exact (0 <= scale <= 55) and lies in
//     [P, P + N) otherwise (T_exact - T < 1), N < 2^64.
//  2. P's top 64 bits (from bit 191, or from 190 when bit 191 is clear) are
//     the significand, the rest decides the rounding against half a unit.
//  3. An exact P rounds as it is, its ties to even. Otherwise the exact
//     product rounds as P does unless P's rest lies within 2^64 (2^65 when
//     scaled) below half or at it; rounding is monotonic, and a carry from a
//     rest above half into the significand gives the value P rounds up to.
//
// A flag and an out-parameter rather than an optional: the reader's loop
// keeps them in registers.
inline bool FindNearestExtended(std::uint64_t digits, int scale, ExtendedParts& nearest) {
  using namespace decimal_detail;
  if (digits == 0 || scale < kSmallestDecimalScale || scale > kLargestDecimalScale) return false;
  const int leadingZeros = std::countl_zero(digits);
  const std::uint64_t normalized = digits << leadingZeros;
  // digits x 10^scale = normalized x T_exact x 2^(floor(log2 5^scale) - 127 + scale - leadingZeros)
  const int exponent = FloorLog2OfPowerOfFive(scale) - 127 + scale - leadingZeros;
  const RoundedProduct rounded =
      RoundToSignificand(Product(normalized, kPowersOfFive[scale - kSmallestDecimalScale]), exponent);
  const bool exact = scale >= 0 && scale <= kLargestExactPowerOfFive;
  nearest = rounded.parts;
  return exact || !rounded.uncertain;
}

inline std::optional<ExtendedParts> NearestExtended(std::uint64_t digits, int scale) {
  ExtendedParts nearest;
  if (!FindNearestExtended(digits, scale, nearest)) return std::nullopt;
  return nearest;
}

// The parts as the long double they describe, negated when `negative`.
inline long double ToLongDouble(ExtendedParts parts, bool negative) {
  constexpr int kBias = 16383;
  const auto signAndExponent =
      static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (parts.exponent + 63 + kBias));
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &parts.significand, sizeof parts.significand);
  std::memcpy(bytes + sizeof parts.significand, &signAndExponent, sizeof signAndExponent);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The same value rounded to the nearest double, ties to even, exactly as
// static_cast<double> of ToLongDouble(parts, negative) gives it: normal
// results by integer rounding of the significand, subnormal ones by that
// cast. Nothing from 2^1023 up, where a double may overflow: the caller's
// long way says so.
inline bool FindDouble(ExtendedParts parts, bool negative, double& value) {
  constexpr int kDroppedBits = 64 - 53;
  constexpr std::uint64_t kDroppedHalf = std::uint64_t{1} << (kDroppedBits - 1);
  constexpr int kDoubleBias = 1023;
  int binaryExponent = parts.exponent + 63;  // of the leading bit
  if (binaryExponent >= 1023) return false;
  if (binaryExponent < -1022) {  // subnormal
    value = static_cast<double>(ToLongDouble(parts, negative));
    return true;
  }
  // Half the last place less one, plus the last bit kept: a carry into it rounds up, ties to even.
  const std::uint64_t roundingTerm = kDroppedHalf - 1 + ((parts.significand >> kDroppedBits) & 1);
  std::uint64_t significand = static_cast<std::uint64_t>(
      (static_cast<decimal_detail::Unsigned128>(parts.significand) + roundingTerm) >> kDroppedBits);
  if (significand >> 53 != 0) {  // 2^53: the next binade, still finite below 2^1024
    significand >>= 1;
    binaryExponent += 1;
  }
  const std::uint64_t bits = (negative ? std::uint64_t{1} << 63 : 0) |
                             (static_cast<std::uint64_t>(binaryExponent + kDoubleBias) << 52) |
                             (significand & ((std::uint64_t{1} << 52) - 1));
  value = std::bit_cast<double>(bits);
  return true;
}

// `digits` (not zero) x 10^scale as FindNearestExtended and then FindDouble
// give it, from the upper half of the power's table entry alone: one 64-bit
// product instead of two, where it settles the double (all inputs but about
// one in 500, and every result that is not a normal double, go the long way).
//
// With N = digits shifted up to 2^63 <= N < 2^64, T the table's 128-bit
// significand of 5^scale and H its upper half:
//  1. T_exact lies in [H x 2^64, (H + 1) x 2^64), so the exact product
//     N x T_exact / 2^64 lies in [P, P + N), P = N x H, 2^126 <= P < 2^128.
//  2. Let S be P's 64 bits from its leading bit and u the unit of S's last
//     bit (2^64 when P >= 2^127, else 2^63). What P has below S is under one
//     u and N < 2^64 at most two: the exact product lies in [S, S + 3) units u.
//  3. With S <= 2^64 - 4 that interval stays inside S's binade, so its
//     rounding to a 64-bit significand, the extended value, is one of S,
//     S + 1, S + 2, S + 3 units u.
//  4. Each of those rounds to the same double when L, S's last 11 bits, is
//     not in 0x3FD .. 0x400: for L <= 0x3FC all stay below the half at 0x400
//     and round down to S's upper 53 bits; for L >= 0x401 all lie above it
//     or carry into the next 53-bit block, which is the value rounding up
//     gives. Ties to even never arise outside that window.
inline bool FindDoubleFromUpperPower(std::uint64_t digits, int scale, bool negative, double& value) {
  using namespace decimal_detail;
  constexpr int kDroppedBits = 64 - 53;
  constexpr std::uint64_t kDroppedMask = (std::uint64_t{1} << kDroppedBits) - 1;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDroppedBits - 1);
  if (scale < kSmallestDecimalScale || scale > kLargestDecimalScale) return false;
  const int leadingZeros = std::countl_zero(digits);
  const std::uint64_t normalized = digits << leadingZeros;
  const Unsigned128 product =
      static_cast<Unsigned128>(normalized) * kPowersOfFive[scale - kSmallestDecimalScale].high;
  const auto belowTop = static_cast<int>(1 - (product >> 127));  // 1 when P < 2^127
  const auto significand = static_cast<std::uint64_t>(product >> (64 - belowTop));
  const std::uint64_t dropped = significand & kDroppedMask;
  if (dropped - (kHalf - 3) <= 3) return false;           // 0x3FD .. 0x400: step 4 cannot decide
  if (significand > ~std::uint64_t{0} - 3) return false;  // step 3 needs S <= 2^64 - 4
  // As in FindNearestExtended, the value is S x 2^(exponent + 128 - belowTop).
  int binaryExponent = FloorLog2OfPowerOfFive(scale) - 127 + scale - leadingZeros + 128 - belowTop + 63;
  if (binaryExponent < -1022 || binaryExponent > 1022) return false;
  std::uint64_t rounded = (significand >> kDroppedBits) + static_cast<std::uint64_t>(dropped > kHalf);
  if (rounded >> 53 != 0) {  // 2^53: the next binade
    rounded >>= 1;
    binaryExponent += 1;
  }
  constexpr int kDoubleBias = 1023;
  value = std::bit_cast<double>((negative ? std::uint64_t{1} << 63 : 0) |
                                (static_cast<std::uint64_t>(binaryExponent + kDoubleBias) << 52) |
                                (rounded & ((std::uint64_t{1} << 52) - 1)));
  return true;
}

inline std::optional<double> ToDouble(ExtendedParts parts, bool negative) {
  double value;
  if (!FindDouble(parts, negative, value)) return std::nullopt;
  return value;
}

}  // namespace qalt
