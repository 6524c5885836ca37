#pragma once
// The decimal value of a real token, correctly rounded to a 64-bit
// significand and from there to a double: by integer arithmetic when the
// token has at most 19 significant digits, otherwise by the C library. Both
// give the same value for every token the short way takes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qalt {

// The number that `text` begins with, up to the first byte that cannot go
// on with it: [sign] {digit} [point {digit}] [("e" | "E") [sign] digit
// {digit}] with a digit before any exponent and at most 19 significant
// digits, so that they form an integer below 2^64; the point is "." or, where
// `commaPoint`, "," too. A reader that finds a separator after it has read a
// whole token. Nothing for anything else (a body without digits, a longer
// one, a huge exponent): the long way reads those.
struct DecimalParts {
  bool negative;
  std::uint64_t digits;  // the value is digits x 10^scale
  int scale;
  std::size_t length;
};
std::optional<DecimalParts> ShortDecimalPartsAtStart(std::string_view text, bool commaPoint = false);

// The value of those parts with a 64-bit significand, as the C library's
// strtold gives it, and that value rounded to the nearest double, as the
// long way rounds it. Nothing where the integer arithmetic cannot decide, or
// (the double) where it might overflow.
std::optional<long double> ShortDecimalExtended(const DecimalParts& parts);
std::optional<double> ShortDecimalDouble(const DecimalParts& parts);

// The extended value of a whole token read the short way.
std::optional<long double> ShortDecimalValue(std::string_view token);

// The extended value and the length of the number `text` begins with.
struct ShortDecimal {
  long double value;
  std::size_t length;
};
std::optional<ShortDecimal> ShortDecimalAtStart(std::string_view text);

// The same rounded to a double: the value a matrix file's reader stores.
struct ShortDouble {
  double value;
  std::size_t length;
};
std::optional<ShortDouble> ShortDoubleAtStart(std::string_view text, bool commaPoint = false);
// The double of a whole token read the short way.
std::optional<double> ShortDoubleValue(std::string_view token, bool commaPoint = false);

// The C library's conversion in the "C" locale of a token that follows the
// real grammar and has a digit before any exponent; the whole token must convert.
long double LibraryDecimalValue(std::string_view token);

}  // namespace qalt
