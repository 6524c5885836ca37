#pragma once
// The decimal value of a real token, correctly rounded to a 64-bit
// significand: by exact arithmetic when the token is short, otherwise by the
// C library. Both give the same value for every token the short way takes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qalt {

// A token of the real grammar with at most 19 significant digits and a
// decimal scale (the exponent less the digits after the point) within 27:
// the digits form an integer below 2^64 and ten to the scale is a power of
// ten below 5^27 * 2^27, both exact with a 64-bit significand, so one
// multiplication or division rounds the exact value once, as the C library
// does. Nothing for any other token, valid or not.
std::optional<long double> ShortDecimalValue(std::string_view token);

// The same for the number that `text` begins with, up to the first byte
// that cannot go on with it: its value and how many bytes it took. A reader
// that finds a separator at that place has read a whole token.
struct ShortDecimal {
  long double value;
  std::size_t length;
};
std::optional<ShortDecimal> ShortDecimalAtStart(std::string_view text);

// The C library's conversion in the "C" locale of a token that follows the
// real grammar and has a digit before any exponent; the whole token must convert.
long double LibraryDecimalValue(std::string_view token);

}  // namespace qalt
