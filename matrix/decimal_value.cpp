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
#include "core/decimal_to_extended.h"
#include "core/error.h"
#include "matrix/digit_words.h"

namespace qalt {
namespace {

constexpr int kInvalidNumericInput = 106;
constexpr int kMaxShortDigits = 19;  // 10^19 - 1 < 2^64
// Stops an exponent's digits from overflowing; far beyond every finite value.
constexpr int kExponentCap = 100000;
// More digits after the point cannot be short; the count stays far inside an int.
constexpr std::size_t kMaxFractionDigits = 4096;

// clang-format off
constexpr std::array<std::uint64_t, 8> kSmallPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
// clang-format on

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

using digit_words::EightDigitsValue;
using digit_words::kEachByte;
using digit_words::LeadingDigitsValue;
using digit_words::LoadEight;
using digit_words::NonDigitBytes;

// Passes over the run of digits from `p`, appending them to `value`; how
// many there were. Eight bytes at a time while eight remain: a run's last
// bytes are taken together with the byte that ends it. The value is right
// while it has at most 19 significant digits (and wraps harmlessly after
// that: the count tells).
[[gnu::always_inline]] inline std::size_t TakeDigitRun(const char*& p, const char* end,
                                                       std::uint64_t& value) {
  const char* at = p;  // locals, which the compiler keeps in registers
  std::uint64_t sum = value;
  while (end - at >= 8) {
    const std::uint64_t bytes = LoadEight(at);
    const std::uint64_t nonDigits = NonDigitBytes(bytes);
    if (nonDigits != 0) {
      const int count = std::countr_zero(nonDigits) / 8;
      if (count > 0)
        sum = sum * kSmallPowersOfTen[static_cast<std::size_t>(count)] + LeadingDigitsValue(bytes, count);
      at += count;
      const auto taken = static_cast<std::size_t>(at - p);
      p = at;
      value = sum;
      return taken;
    }
    sum = sum * 100000000 + EightDigitsValue(bytes);
    at += 8;
  }
  for (; at != end && IsDigit(*at); ++at) sum = sum * 10 + static_cast<std::uint64_t>(*at - '0');
  const auto taken = static_cast<std::size_t>(at - p);
  p = at;
  value = sum;
  return taken;
}

// The same a byte at a time, for the integer part: in a file of
// correlations it is one digit, which the eight-byte way would spend as much
// work on as on eight.
[[gnu::always_inline]] inline std::size_t TakeShortDigitRun(const char*& p, const char* end,
                                                            std::uint64_t& value) {
  if (end - p >= 2 && IsDigit(p[0]) && !IsDigit(p[1])) {  // "0." and "1." before the fraction
    value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
    return 1;
  }
  const char* start = p;
  for (; p != end && IsDigit(*p); ++p) {
    if (p - start == 8) return static_cast<std::size_t>(p - start) + TakeDigitRun(p, end, value);
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return static_cast<std::size_t>(p - start);
}

// Eight bytes at a time too: a file's small values have a few zeros after the point.
std::size_t LeadingZeros(const char* p, const char* end) {
  const char* start = p;
  for (; end - p >= 8; p += 8) {
    const std::uint64_t others = LoadEight(p) ^ (0x30 * kEachByte);
    if (others != 0) return static_cast<std::size_t>(p - start) + std::countr_zero(others) / 8;
  }
  while (p != end && *p == '0') ++p;
  return static_cast<std::size_t>(p - start);
}

// [sign] digit {digit} from `p`, with the sign applied; nothing when
// malformed or huge.
std::optional<int> ExponentValue(const char*& p, const char* end) {
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == end || !IsDigit(*p)) return std::nullopt;
  int exponent = 0;
  for (; p != end && IsDigit(*p); ++p) {
    exponent = exponent * 10 + (*p - '0');
    if (exponent > kExponentCap) return std::nullopt;
  }
  return negative ? -exponent : exponent;
}

// Whether the digits of the integer part and the fraction hold more than
// kMaxShortDigits significant ones. Leading zeros are not significant, in
// the fraction too when the integer part has none but zeros.
bool TooManyDigits(std::string_view integer, std::string_view fraction) {
  if (integer.size() + fraction.size() <= kMaxShortDigits) return false;
  std::size_t zeros = LeadingZeros(integer.data(), integer.data() + integer.size());
  if (zeros == integer.size()) zeros += LeadingZeros(fraction.data(), fraction.data() + fraction.size());
  return integer.size() + fraction.size() - zeros > kMaxShortDigits;
}

// The parts of a short decimal at the start of `text`, into `parts`; false
// for anything else. A flag and an out-parameter keep the reader's values in
// registers.
[[gnu::always_inline]] inline bool ParseShortDecimal(std::string_view text, bool commaPoint,
                                                     DecimalParts& parts) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Half the numbers of a file are negative: no branch on the sign.
  const bool negative = p != end && *p == '-';
  p += p != end && (*p == '-' || *p == '+');
  std::uint64_t digits = 0;
  const char* const integer = p;
  const std::size_t integerCount = TakeShortDigitRun(p, end, digits);
  const char* fraction = p;
  std::size_t fractionCount = 0;
  if (p != end && (*p == '.' || (commaPoint && *p == ','))) {
    fraction = ++p;
    fractionCount = TakeDigitRun(p, end, digits);
  }
  // "." or "e5" is the grammar's zero, left to the long way.
  if (integerCount + fractionCount == 0 || fractionCount > kMaxFractionDigits) return false;
  int scale = -static_cast<int>(fractionCount);
  if (p != end && (*p == 'e' || *p == 'E')) {
    const std::optional<int> exponent = ExponentValue(++p, end);
    if (!exponent) return false;
    scale += *exponent;
  }
  if (TooManyDigits({integer, integerCount}, {fraction, fractionCount})) return false;
  parts = DecimalParts{negative, digits, scale, static_cast<std::size_t>(p - text.data())};
  return true;
}

inline bool FindShortDouble(const DecimalParts& parts, double& value) {
  if (parts.digits == 0) {
    value = parts.negative ? -0.0 : 0.0;
    return true;
  }
  ExtendedParts nearest;
  return FindNearestExtended(parts.digits, parts.scale, nearest) &&
         FindDouble(nearest, parts.negative, value);
}

}  // namespace

std::optional<DecimalParts> ShortDecimalPartsAtStart(std::string_view text, bool commaPoint) {
  DecimalParts parts;
  if (!ParseShortDecimal(text, commaPoint, parts)) return std::nullopt;
  return parts;
}

std::optional<long double> ShortDecimalExtended(const DecimalParts& parts) {
  if (parts.digits == 0) return parts.negative ? -0.0L : 0.0L;
  const std::optional<ExtendedParts> nearest = NearestExtended(parts.digits, parts.scale);
  if (!nearest) return std::nullopt;
  return ToLongDouble(*nearest, parts.negative);
}

std::optional<double> ShortDecimalDouble(const DecimalParts& parts) {
  double value;
  if (!FindShortDouble(parts, value)) return std::nullopt;
  return value;
}

std::optional<ShortDecimal> ShortDecimalAtStart(std::string_view text) {
  const std::optional<DecimalParts> parts = ShortDecimalPartsAtStart(text);
  if (!parts) return std::nullopt;
  const std::optional<long double> value = ShortDecimalExtended(*parts);
  if (!value) return std::nullopt;
  return ShortDecimal{*value, parts->length};
}

std::optional<ShortDouble> ShortDoubleAtStart(std::string_view text, bool commaPoint) {
  DecimalParts parts;
  double value;
  if (!ParseShortDecimal(text, commaPoint, parts) || !FindShortDouble(parts, value)) return std::nullopt;
  return ShortDouble{value, parts.length};
}

std::optional<long double> ShortDecimalValue(std::string_view token) {
  const std::optional<ShortDecimal> decimal = ShortDecimalAtStart(token);
  if (!decimal || decimal->length != token.size()) return std::nullopt;
  return decimal->value;
}

std::optional<double> ShortDoubleValue(std::string_view token, bool commaPoint) {
  const std::optional<ShortDouble> decimal = ShortDoubleAtStart(token, commaPoint);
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
