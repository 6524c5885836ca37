#include "matrix/decimal_value.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/c_locale.h"
#include "core/error.h"

namespace qalt {
namespace {

constexpr int kInvalidNumericInput = 106;
constexpr int kMaxShortDigits = 19;  // 10^19 - 1 < 2^64
constexpr int kMaxShortScale = 27;   // 5^27 < 2^64
// Stops an exponent's digits from overflowing; far beyond the short scales.
constexpr int kExponentCap = 100000;
// More digits after the point cannot be short; the count stays far inside an int.
constexpr std::size_t kMaxFractionDigits = 4096;

// clang-format off
constexpr std::array<long double, kMaxShortScale + 1> kPowersOfTen = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
// clang-format on

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static_assert(std::endian::native == std::endian::little, "the digits are loaded eight at a time");

std::uint64_t LoadEight(const char* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Whether the eight bytes are all ASCII digits, tested at once.
bool AreEightDigits(std::uint64_t bytes) {
  return ((bytes & 0xF0F0F0F0F0F0F0F0) | (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

// The value of eight ASCII digits, the first the most significant (the bytes
// loaded little-endian), in three multiplications.
std::uint64_t EightDigitsValue(std::uint64_t bytes) {
  bytes -= 0x3030303030303030;
  bytes = bytes * 10 + (bytes >> 8);
  return (((bytes & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((bytes >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}

// Passes over the run of digits from `p`, appending them to `value`; how
// many there were. The value is right while it has at most 19 significant
// digits (and wraps harmlessly after that: the count tells).
std::size_t TakeDigitRun(const char*& p, const char* end, std::uint64_t& value) {
  const char* start = p;
  for (; end - p >= 8; p += 8) {
    const std::uint64_t bytes = LoadEight(p);
    if (!AreEightDigits(bytes)) break;
    value = value * 100000000 + EightDigitsValue(bytes);
  }
  for (; p != end && IsDigit(*p); ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  return static_cast<std::size_t>(p - start);
}

std::size_t LeadingZeros(const char* p, const char* end) {
  const char* start = p;
  while (p != end && *p == '0') ++p;
  return static_cast<std::size_t>(p - start);
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  bool AtEnd() const { return p_ == end_; }
  std::size_t Consumed(std::string_view text) const { return static_cast<std::size_t>(p_ - text.data()); }
  bool AtDigit() const { return p_ != end_ && IsDigit(*p_); }
  char Take() { return *p_++; }
  bool Accept(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // The sign that follows, if any: true for "-".
  bool AcceptSign() {
    if (Accept('-')) return true;
    Accept('+');
    return false;
  }
  // The run of digits that follows, passed over and appended to `value`:
  // where it starts and how long it is.
  std::pair<const char*, std::size_t> TakeDigits(std::uint64_t& value) {
    const char* start = p_;
    return {start, TakeDigitRun(p_, end_, value)};
  }

 private:
  const char* p_;
  const char* end_;
};

// [sign] digit {digit}, with the sign applied; nothing when malformed or huge.
std::optional<int> ExponentValue(Cursor& cursor) {
  const bool negative = cursor.AcceptSign();
  if (!cursor.AtDigit()) return std::nullopt;
  int exponent = 0;
  while (cursor.AtDigit()) {
    exponent = exponent * 10 + (cursor.Take() - '0');
    if (exponent > kExponentCap) return std::nullopt;
  }
  return negative ? -exponent : exponent;
}

}  // namespace

std::optional<ShortDecimal> ShortDecimalAtStart(std::string_view text) {
  Cursor cursor(text);
  const bool negative = cursor.AcceptSign();
  std::uint64_t digits = 0;
  const auto [integer, integerCount] = cursor.TakeDigits(digits);
  std::pair<const char*, std::size_t> fraction = {nullptr, 0};
  if (cursor.Accept('.')) fraction = cursor.TakeDigits(digits);
  const auto [fractionStart, fractionCount] = fraction;
  // "." or "e5" is the grammar's zero, left to the long way.
  if (integerCount + fractionCount == 0 || fractionCount > kMaxFractionDigits) return std::nullopt;
  int scale = -static_cast<int>(fractionCount);
  if (cursor.Accept('e') || cursor.Accept('E')) {
    const std::optional<int> exponent = ExponentValue(cursor);
    if (!exponent) return std::nullopt;
    scale += *exponent;
  }
  if (integerCount + fractionCount > kMaxShortDigits) {
    // Leading zeros are not significant, in the fraction too when the
    // integer part has none but zeros.
    std::size_t zeros = LeadingZeros(integer, integer + integerCount);
    if (zeros == integerCount) zeros += LeadingZeros(fractionStart, fractionStart + fractionCount);
    if (integerCount + fractionCount - zeros > kMaxShortDigits) return std::nullopt;
  }
  const std::size_t length = cursor.Consumed(text);
  if (digits == 0) return ShortDecimal{negative ? -0.0L : 0.0L, length};
  if (scale < -kMaxShortScale || scale > kMaxShortScale) return std::nullopt;
  const auto exact = static_cast<long double>(digits);
  const long double magnitude = scale >= 0 ? exact * kPowersOfTen[scale] : exact / kPowersOfTen[-scale];
  return ShortDecimal{negative ? -magnitude : magnitude, length};
}

std::optional<long double> ShortDecimalValue(std::string_view token) {
  const std::optional<ShortDecimal> decimal = ShortDecimalAtStart(token);
  if (!decimal || decimal->length != token.size()) return std::nullopt;
  return decimal->value;
}

long double LibraryDecimalValue(std::string_view token) {
  const locale_t classic = CLocale();
  if (classic == locale_t{}) throw OutOfMemoryError();
  const std::string text(token);  // strtold wants a terminated string
  char* end = nullptr;
  const long double value = strtold_l(text.c_str(), &end, classic);
  if (end != text.c_str() + text.size()) throw IoError(kInvalidNumericInput);
  return value;
}

}  // namespace qalt
