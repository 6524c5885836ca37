#pragma once
// The numbers of a matrix file as programs write them ("-0.028042027718374503",
// "5.1234567890123457e-05"), read in one pass over 32 bytes: where each run
// of digits ends comes from masks of the byte classes, not from a loop over
// the bytes. Everything else, and every number this cannot settle, is left
// to ShortDoubleAtStart.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/decimal_to_extended.h"
#include "matrix/digit_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qalt {

// Bytes that must be readable from a number's first byte on: the classes of
// its first 32 bytes, and words of digits loaded from the last of them.
inline constexpr std::size_t kCommonNumberReach = 64;

namespace common_number_detail {

// One bit a byte, the first byte in the lowest bit.
struct ByteClasses {
  std::uint64_t digits;
  std::uint64_t ends;  // 0x00 .. 0x20, which end a token of a matrix file
};

inline constexpr int kClassifiedBytes = 32;
inline constexpr int kMaxShortDigits = 19;  // 10^19 - 1 < 2^64

inline constexpr std::array<std::uint64_t, kMaxShortDigits + 1> kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxShortDigits + 1> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

#if defined(__SSE2__)
inline std::uint32_t ClassMask(__m128i low, __m128i high) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16);
}

// Unsigned byte comparisons by the minimum: v <= limit exactly where min(v, limit) == v.
inline __m128i AtMost(__m128i v, __m128i limit) { return _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v); }

inline ByteClasses Classify(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i space = _mm_set1_epi8(0x20);
  return {ClassMask(AtMost(_mm_sub_epi8(low, zero), nine), AtMost(_mm_sub_epi8(high, zero), nine)),
          ClassMask(AtMost(low, space), AtMost(high, space))};
}
#else
inline ByteClasses Classify(const char* p) {
  ByteClasses classes{0, 0};
  for (int i = 0; i < kClassifiedBytes; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    classes.digits |= static_cast<std::uint64_t>(c - '0' <= 9u) << i;
    classes.ends |= static_cast<std::uint64_t>(c <= 0x20) << i;
  }
  return classes;
}
#endif

// The value of 16 ASCII digits, the first the most significant: two words
// of eight, whose conversions run side by side. (Multiply-adds of 16-bit
// lanes take fewer instructions but one long chain of latencies, and the
// numbers of a row then overlap less: slower, measured.)
inline std::uint64_t SixteenDigitsValue(const char* p) {
  using namespace digit_words;
  return EightDigitsValue(LoadEight(p)) * 100000000 + EightDigitsValue(LoadEight(p + 8));
}

// The run of `count` (at most 19) digits from `p` as an integer; reads 19 bytes.
inline std::uint64_t RunValue(const char* p, int count) {
  using namespace digit_words;
  if (count >= 16) {  // the usual 16 or 17 significant digits
    // Up to three more digits, weighed by their count without a branch:
    // bytes past the run get a weight of zero.
    const auto tail = static_cast<std::size_t>(count - 16);
    static constexpr std::uint64_t kFirst[4] = {0, 1, 10, 100}, kSecond[4] = {0, 0, 1, 10},
                                   kThird[4] = {0, 0, 0, 1};
    const auto digit = [p](int k) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(p[16 + k]) - '0');
    };
    return SixteenDigitsValue(p) * kPowersOfTen[tail] + digit(0) * kFirst[tail] + digit(1) * kSecond[tail] +
           digit(2) * kThird[tail];
  }
  if (count == 0) return 0;
  if (count <= 8) return LeadingDigitsValue(LoadEight(p), count);
  return EightDigitsValue(LoadEight(p)) * kPowersOfTen[static_cast<std::size_t>(count - 8)] +
         LeadingDigitsValue(LoadEight(p + 8), count - 8);
}

// How many "0"s the 32 bytes from `p` begin with.
inline int LeadingZeroCount(const char* p) {
  using namespace digit_words;
  for (int at = 0; at < kClassifiedBytes; at += 8) {
    const std::uint64_t others = LoadEight(p + at) ^ kZeros;
    if (others != 0) return at + std::countr_zero(others) / 8;
  }
  return kClassifiedBytes;
}

// How many of the bits from `from` on are set before the first clear one.
inline int OnesFrom(std::uint64_t mask, int from) { return std::countr_one(mask >> from); }

}  // namespace common_number_detail

// The number at `p` (kCommonNumberReach bytes readable from there) when it
// has the shape ["-"] {digit} ["." {digit}] [("e" | "E") [sign] digit{1,4}],
// a digit before any exponent, at most 19 digits (not counting an integer
// part that is a single zero), and a byte 0x00 .. 0x20 right after it within
// its first 32 bytes: its double and length, exactly as ShortDoubleAtStart
// gives them. False for any other bytes and where the arithmetic cannot
// settle the value.
[[gnu::always_inline]] inline bool ReadCommonNumber(const char* p, double& value, std::size_t& length) {
  using namespace common_number_detail;
  // The classes start at `p` itself, sign or not: where a number ends, and
  // so where the next one starts, then waits only for one load and the masks.
  const ByteClasses classes = Classify(p);
  const int end = std::countr_zero(classes.ends | (std::uint64_t{1} << kClassifiedBytes));
  if (end == kClassifiedBytes) return false;
  const bool negative = *p == '-';
  const int first = negative;
  const int integerCount = OnesFrom(classes.digits, first);
  int at = first + integerCount;
  int fractionCount = 0;
  if (p[at] == '.') {
    fractionCount = OnesFrom(classes.digits, at + 1);
    at += 1 + fractionCount;
  }
  if (integerCount + fractionCount == 0) return false;
  int scale = -fractionCount;
  if (at != end) {
    if ((p[at] | 0x20) != 'e') return false;
    const bool exponentNegative = p[at + 1] == '-';
    at += 1 + (exponentNegative || p[at + 1] == '+');
    const int exponentCount = OnesFrom(classes.digits, at);
    if (exponentCount == 0 || exponentCount > 4 || at + exponentCount != end) return false;
    const auto exponent = static_cast<int>(RunValue(p + at, exponentCount));
    scale += exponentNegative ? -exponent : exponent;
  }
  // With an integer part of one zero or none, the fraction's leading zeros
  // add nothing to the value and are simply taken with it while at most 19
  // digits make an integer below 2^64. Other spellings with leading zeros
  // and more digits ("0012.5...") are the short way's to weigh.
  const char* const integer = p + first;
  const char* const fraction = integer + integerCount + 1;
  const bool noInteger = integerCount == 0 || (integerCount == 1 && *integer == '0');
  std::uint64_t digits;
  if (noInteger) {
    // Only a longer fraction ("0.00012345678901234567") needs its leading zeros counted.
    const int zeros =
        fractionCount > kMaxShortDigits ? std::min(LeadingZeroCount(fraction), fractionCount) : 0;
    if (fractionCount - zeros > kMaxShortDigits) return false;
    digits = RunValue(fraction + zeros, fractionCount - zeros);
  } else {
    if (integerCount + fractionCount > kMaxShortDigits) return false;
    digits = RunValue(integer, integerCount) * kPowersOfTen[static_cast<std::size_t>(fractionCount)] +
             RunValue(fraction, fractionCount);
  }
  length = static_cast<std::size_t>(end);
  if (digits == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (FindDoubleFromUpperPower(digits, scale, negative, value)) return true;
  ExtendedParts nearest;
  return FindNearestExtended(digits, scale, nearest) && FindDouble(nearest, negative, value);
}

}  // namespace qalt
