#include "report/number_text.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

// Dragonbox's shortest digits (fmt, header-only): fmt's own layout of them
// is not std::to_chars's, so only the digits are taken from it.
#include <fmt/format.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qalt {

namespace {

// Long enough for any precision used here.
constexpr int kBufferSize = 64;

template <typename... Format>
std::string CharsOf(Format... format) {
  char buffer[kBufferSize];
  const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, format...);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

// The shortest form into `buffer`, "?" if it does not fit; its length.
template <typename Value>
std::size_t ShortestInto(char* buffer, std::size_t size, Value value) {
  const std::to_chars_result result = std::to_chars(buffer, buffer + size, value);
  if (result.ec != std::errc()) {
    buffer[0] = '?';
    return 1;
  }
  return static_cast<std::size_t>(result.ptr - buffer);
}

// std::to_chars's shortest form of a double, from Dragonbox's digits, which
// cost half as much: the same shortest digits nearest the value, laid out by
// the same rule, in fixed notation unless scientific notation is shorter.

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull};

int DigitCount(std::uint64_t value) {
  const int guess = ((64 - std::countl_zero(value | 1)) * 1233) >> 12;  // 1233 / 4096 < log10(2)
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight decimal digits of `value` < 10^8 as characters in one word, the
// first at the lowest address: each step splits every lane in two by a
// multiplication that divides exactly within the lane's range.
std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t merged = std::uint64_t{value / 10000} | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;  // x / 100 below 43699
  const std::uint64_t pairs = hundreds | ((merged - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;  // x / 10 below 179
  return (tens | ((pairs - tens * 10) << 8)) | 0x3030303030303030ULL;
}

// The `count` digits of `value` (at most 24) ending at `end`, in words of
// eight: up to the 24 bytes before `end` are written.
void DigitsEndingAt(char* end, std::uint64_t value, int count) {
  const auto low = static_cast<std::uint32_t>(value % 100000000);
  const std::uint64_t lowWord = EightDigits(low);
  std::memcpy(end - 8, &lowWord, 8);
  if (count <= 8) return;
  const std::uint64_t high = value / 100000000;
  const std::uint64_t middleWord = EightDigits(static_cast<std::uint32_t>(high % 100000000));
  std::memcpy(end - 16, &middleWord, 8);
  if (count <= 16) return;
  const std::uint64_t topWord = EightDigits(static_cast<std::uint32_t>(high / 100000000));
  std::memcpy(end - 24, &topWord, 8);
}

// Digits and exponent laid out as to_chars lays out value = digits * 10^exponent
// (`count` digits, none of them trailing zeros), from `out` on, with room
// for 24 bytes before it; the length.
std::size_t LaidOut(char* out, bool negative, std::uint64_t digits, int exponent) {
  const int count = DigitCount(digits);
  const int point = count + exponent;  // digits before the decimal point
  const int scientificExponent = point - 1;
  const int exponentMagnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
  const int scientificSize = count + (count > 1 ? 1 : 0) + 2 + (exponentMagnitude >= 100 ? 3 : 2);
  const int fixedSize = exponent >= 0 ? count + exponent : (point <= 0 ? 2 - point + count : count + 1);
  char* p = out + (negative ? 1 : 0);
  if (fixedSize <= scientificSize) {
    if (exponent >= 0) {  // an integer: its digits, then zeros
      DigitsEndingAt(p + count, digits, count);
      std::memset(p + count, '0', static_cast<std::size_t>(exponent));
    } else if (point <= 0) {  // "0.", zeros, the digits
      DigitsEndingAt(p + fixedSize, digits, count);
      std::memset(p, '0', static_cast<std::size_t>(2 - point));
      p[1] = '.';
    } else {  // the point among the digits
      DigitsEndingAt(p + fixedSize, digits, count);
      std::memmove(p, p + 1, static_cast<std::size_t>(point));
      p[point] = '.';
    }
    p += fixedSize;
  } else {
    DigitsEndingAt(p + count + 1, digits, count);
    p[0] = p[1];
    if (count > 1) p[1] = '.';
    p += count + (count > 1 ? 1 : 0);
    *p++ = 'e';
    *p++ = scientificExponent < 0 ? '-' : '+';
    int rest = exponentMagnitude;
    if (rest >= 100) {
      *p++ = static_cast<char>('0' + rest / 100);
      rest %= 100;
    }
    std::memcpy(p, kDigitPairs + 2 * rest, 2);
    p += 2;
  }
  if (negative) out[0] = '-';
  return static_cast<std::size_t>(p - out);
}

// The longest shortest form of a double, "-2.2250738585072014e-308", with room to spare.
constexpr std::size_t kDoubleText = 32;

// Beyond 2^53 a value in fixed notation is written by to_chars as its exact
// integer, not as its shortest digits: that, zero, infinities and NaN are
// left to it.
std::size_t ShortestDoubleInto(char* buffer, std::size_t size, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0 && magnitude < 0x1p53) || size < kDoubleText) return ShortestInto(buffer, size, value);
  const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
  constexpr std::size_t kRoom = 24;  // DigitsEndingAt's reach before the text
  char text[kRoom + kDoubleText];
  const std::size_t length =
      LaidOut(text + kRoom, std::signbit(value), decimal.significand, decimal.exponent);
  std::memcpy(buffer, text + kRoom, kDoubleText);
  return length;
}

}  // namespace

RoundTripChars::RoundTripChars(Extended value) : size_(ShortestInto(buffer_, kBufferSize, value)) {}
RoundTripChars::RoundTripChars(double value) : size_(ShortestDoubleInto(buffer_, kBufferSize, value)) {}

std::string RoundTripText(Extended value) { return std::string(RoundTripChars(value).View()); }
std::string RoundTripText(double value) { return std::string(RoundTripChars(value).View()); }

namespace {

constexpr int kDoubleDigits = 17;  // enough for any double to round-trip

// Whether DoubleRoundTripText writes `value` as the double nearest it.
bool WrittenAsDouble(Extended value) {
  const Extended magnitude = std::fabs(value);
  const bool doubleHoldsIt = magnitude == 0 || (magnitude >= DBL_MIN && magnitude <= DBL_MAX);
  return doubleHoldsIt || !std::isfinite(value);
}

}  // namespace

std::string DoubleRoundTripText(Extended value) {
  if (WrittenAsDouble(value)) return RoundTripText(static_cast<double>(value));
  return SignificantText(value, kDoubleDigits);
}

void AppendRoundTrip(std::string& text, double value) { text += RoundTripChars(value).View(); }

void AppendDoubleRoundTrip(std::string& text, Extended value) {
  if (WrittenAsDouble(value)) {
    AppendRoundTrip(text, static_cast<double>(value));
  } else {
    text += SignificantText(value, kDoubleDigits);
  }
}

void AppendInteger(std::string& text, long long value) {
  char buffer[24];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

void ReserveOutput(std::string& text, std::size_t size) {
  text.reserve(size);
#if defined(MADV_HUGEPAGE)
  // Only the whole huge pages inside the buffer; a hint, so a refusal changes nothing.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + text.capacity()) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

std::string SignificantText(Extended value, int digits) {
  return CharsOf(value, std::chars_format::general, digits);
}

PowerOfTen PowerOfTenOf(Extended log10Value, int digits) {
  const Extended scale = std::pow(10.0L, digits - 1);
  PowerOfTen p;
  Extended exponent = std::floor(log10Value);
  p.mantissa = std::round(std::pow(10.0L, log10Value - exponent) * scale) / scale;
  if (p.mantissa >= 10) {
    p.mantissa /= 10;
    exponent += 1;
  }
  p.exponent = static_cast<long long>(exponent);
  return p;
}

}  // namespace qalt
