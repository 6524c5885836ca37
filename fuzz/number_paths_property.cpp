// The short ways of reading and of rendering numbers against the long ways
// they stand in for: the same value read from every token, the same text
// rendered from every value.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal_rounding.h"
#include "core/decimal_to_extended.h"
#include "core/error.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "matrix/common_number.h"
#include "matrix/decimal_value.h"
#include "matrix/number_syntax.h"
#include "report/number_format.h"
#include "report/number_text.h"

namespace qalt::fuzz {
namespace {

// The bytes that end a token of a matrix file, and the delimiters and
// quotes of a table, so that a table's cells are judged one by one.
bool EndsPiece(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == ';' || c == '"' || c == '\'';
}

std::string Shown(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

bool SameBits(long double a, long double b) {
  constexpr std::size_t kValueBytes = 10;  // the rest of the object is padding
  return std::memcmp(&a, &b, kValueBytes) == 0;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The double the short way reads, with a point or (where a comma may be one)
// a comma, against the C library's extended value rounded to a double.
Violation CheckShortDouble(std::string_view piece, long double library) {
  const std::optional<double> fast = ShortDoubleValue(piece);
  if (fast && !SameDouble(*fast, static_cast<double>(library))) {
    return "\"" + std::string(piece) + "\" read as the double " + Shown(*fast) + ", the C library's " +
           Shown(static_cast<double>(library));
  }
  std::string withComma(piece);
  std::replace(withComma.begin(), withComma.end(), '.', ',');
  const std::optional<double> comma = ShortDoubleValue(withComma, true);
  if (comma != fast || (comma && !SameDouble(*comma, *fast))) {
    return "\"" + withComma + "\" reads otherwise with a decimal comma than with a point";
  }
  return std::nullopt;
}

Violation CheckPiece(std::string_view piece) {
  const std::optional<long double> fast = ShortDecimalValue(piece);
  if (!fast) return std::nullopt;
  return GuardedCheck([&]() -> Violation {
    const long double library = LibraryDecimalValue(piece);
    if (!SameBits(*fast, library)) {
      return "\"" + std::string(piece) + "\" read " + Shown(*fast) + ", the C library " + Shown(library);
    }
    if (Violation violation = CheckShortDouble(piece, library)) return violation;
    const bool overflows = std::fabs(library) >= 0x1.fffffffffffff8p1023L;  // the long way fails there
    if (!overflows && (ConvertRealToken(piece) != static_cast<double>(library) ||
                       std::signbit(ConvertRealToken(piece)) != std::signbit(library))) {
      return "\"" + std::string(piece) + "\" converts to another double than the C library's";
    }
    return std::nullopt;
  });
}

// The number read in one pass from the start of `rest`, with the bytes
// and then `padding` after them (a reader sees the next bytes of its file),
// against the short way on the token up to the first separator, or the C
// library where the short way cannot settle it.
Violation CheckCommonNumber(std::string_view rest, char padding) {
  std::string buffer(rest.substr(0, 2 * kCommonNumberReach));
  buffer.append(kCommonNumberReach, padding);
  double fast;
  std::size_t length;
  if (!ReadCommonNumber(buffer.data(), fast, length)) return std::nullopt;
  std::size_t tokenEnd = 0;
  while (static_cast<unsigned char>(buffer[tokenEnd]) > 0x20) ++tokenEnd;
  const std::string_view token(buffer.data(), tokenEnd);
  if (length != tokenEnd) return "\"" + std::string(token) + "\" read in one pass with another length";
  return GuardedCheck([&]() -> Violation {
    const std::optional<double> shortWay = ShortDoubleValue(token);
    const double expected = shortWay ? *shortWay : static_cast<double>(LibraryDecimalValue(token));
    if (!SameDouble(fast, expected)) {
      return "\"" + std::string(token) + "\" read in one pass as " + Shown(fast) + ", otherwise " +
             Shown(expected);
    }
    return std::nullopt;
  });
}

// The double from the upper half of a power of five against the whole
// product and its two roundings, for digits and a scale taken from the bytes.
Violation CheckUpperPower(std::string_view bytes) {
  constexpr std::size_t kPieceBytes = 10;
  for (std::size_t start = 0; start + kPieceBytes <= bytes.size(); start += kPieceBytes) {
    std::uint64_t digits;
    std::int16_t scaleBits;
    std::memcpy(&digits, bytes.data() + start, sizeof digits);
    std::memcpy(&scaleBits, bytes.data() + start + sizeof digits, sizeof scaleBits);
    if (digits == 0) continue;
    const int scale = scaleBits % 700 - 350;
    const bool negative = (digits & 1) != 0;
    double fast;
    if (!FindDoubleFromUpperPower(digits, scale, negative, fast)) continue;
    ExtendedParts nearest;
    double whole;
    if (!FindNearestExtended(digits, scale, nearest) || !FindDouble(nearest, negative, whole)) continue;
    if (!SameDouble(fast, whole)) {
      return std::to_string(digits) + "e" + std::to_string(scale) + " is " + Shown(fast) +
             " from the upper power, " + Shown(whole) + " from the whole product";
    }
  }
  return std::nullopt;
}

// 80-bit values need only 10 bytes.
constexpr std::size_t kPatternBytes = 10;

// A bit pattern as the arithmetic produces it: the explicit integer bit set
// exactly when the exponent is not zero (the x87 refuses the other
// patterns, which no computation yields).
long double CanonicalValue(const unsigned char (&bytes)[kPatternBytes]) {
  unsigned char canonical[sizeof(long double)] = {};
  std::memcpy(canonical, bytes, kPatternBytes);
  const bool exponentZero = canonical[8] == 0 && (canonical[9] & 0x7F) == 0;
  canonical[7] = exponentZero ? (canonical[7] & 0x7F) : (canonical[7] | 0x80);
  long double value;
  std::memcpy(&value, canonical, sizeof value);
  return value;
}

// The same significand and sign with the exponent moved between 2^-16 and
// 2^15, where the report's values and its rounding boundaries lie.
long double InReportRange(long double value, unsigned char pick) {
  if (!std::isfinite(value) || value == 0) return value;
  int exponent;
  const long double fraction = std::frexp(value, &exponent);
  return std::ldexp(fraction, pick % 32 - 16);
}

// A rounding boundary (k + 1/2) / 1000 and a few units in the last place
// to either side of it.
long double NearBoundary(const unsigned char (&bytes)[kPatternBytes]) {
  std::uint64_t k;
  std::memcpy(&k, bytes, sizeof k);
  long double value = (static_cast<long double>(k % 100000000) + 0.5L) / 1000;
  const int steps = bytes[8] % 17 - 8;
  for (int s = 0; s < std::abs(steps); ++s) value = std::nextafterl(value, steps < 0 ? 0.0L : 1e20L);
  return bytes[9] & 1 ? -value : value;
}

}  // namespace

Violation CheckShortDecimals(std::string_view bytes) {
  if (const Violation violation = CheckUpperPower(bytes)) return violation;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = start;
    while (end < bytes.size() && !EndsPiece(bytes[end])) ++end;
    if (const Violation violation = CheckPiece(bytes.substr(start, end - start))) return violation;
    for (const char padding : {'\0', '5'}) {
      if (const Violation violation = CheckCommonNumber(bytes.substr(start), padding)) return violation;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Violation CheckRoundingOf(Extended value) {
  // The writer's exact thousandths and the fast engine's judgement agree
  // wherever both say something.
  const std::optional<std::uint64_t> exact = ExactThousandths(BitsOf(value));
  const std::optional<std::uint64_t> certain = CertainThousandths(std::fabs(value));
  if (exact && certain && *exact != *certain) {
    return Shown(value) + " has " + std::to_string(*exact) + " thousandths from its bits, " +
           std::to_string(*certain) + " by the certain judgement";
  }
  for (const std::string_view separator : {",", "\u00A0"}) {
    for (const int width : {0, 6}) {
      const std::string fast = FormatFixed3(value, width, separator);
      const std::string digits = FormatFixed3FromDigits(value, width, separator);
      if (fast != digits)
        return Shown(value) + " renders as \"" + fast + "\", by its digits \"" + digits + "\"";
    }
    // The table's cells, written a word at a time.
    TableRowText row(2, separator);
    row.Start(1);
    row.AddCell(value);
    const std::string cell = " 1 " + FormatFixed3FromDigits(value, 6, separator);  // "%2d", then " %6.3f"
    if (row.Text() != cell) {
      return Shown(value) + " makes the row \"" + std::string(row.Text()) + "\", by its digits \"" + cell +
             "\"";
    }
  }
  return std::nullopt;
}

Violation CheckRounding(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size(); start += kPatternBytes) {
    unsigned char pattern[kPatternBytes] = {};
    std::memcpy(pattern, bytes.data() + start, std::min(kPatternBytes, bytes.size() - start));
    const long double value = CanonicalValue(pattern);
    for (const long double v : {value, InReportRange(value, pattern[0]), NearBoundary(pattern)}) {
      if (const Violation violation = CheckRoundingOf(v)) return violation;
    }
  }
  return std::nullopt;
}

Violation CheckShortestTextOf(double value) {
  char library[64];
  const std::to_chars_result result = std::to_chars(library, library + sizeof library, value);
  const std::string expected(library, result.ptr);
  const std::string text = qalt::RoundTripText(value);
  if (text != expected) {
    return Shown(value) + " is written \"" + text + "\", by std::to_chars \"" + expected + "\"";
  }
  std::string appended = "x";
  qalt::AppendRoundTrip(appended, value);
  if (appended != "x" + expected) return Shown(value) + " is appended as \"" + appended.substr(1) + "\"";
  return std::nullopt;
}

namespace {

// The pattern's value moved among the outputs' numbers: 1e-20 to 1e3.
double AmongOutputValues(double value, unsigned char pick) {
  if (!std::isfinite(value) || value == 0) return value;
  int exponent;
  const double fraction = std::frexp(value, &exponent);
  return std::ldexp(fraction, -66 + pick % 76);
}

// A whole number up to 2^53 from the pattern's low bits, shifted by a power of ten.
double IntegerShifted(std::uint64_t bits) {
  constexpr std::uint64_t kBelow53 = (std::uint64_t{1} << 53) - 1;
  const double whole = static_cast<double>((bits & kBelow53) >> (bits >> 58));
  return whole / std::pow(10.0, static_cast<int>((bits >> 53) % 24));
}

}  // namespace

Violation CheckShortestText(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size(); start += sizeof(std::uint64_t)) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data() + start, std::min(sizeof bits, bytes.size() - start));
    const double value = std::bit_cast<double>(bits);
    const double tenth = std::pow(10.0, static_cast<int>(bits % 630) - 323);  // subnormal to 1e306
    for (const double v :
         {value, AmongOutputValues(value, static_cast<unsigned char>(bits >> 56)), IntegerShifted(bits),
          tenth, std::nextafter(tenth, 0.0), std::nextafter(tenth, 1e308)}) {
      for (const double signed_ : {v, -v}) {
        if (const Violation violation = CheckShortestTextOf(signed_)) return violation;
      }
    }
  }
  return std::nullopt;
}

}  // namespace qalt::fuzz
