#include "output/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace qalt::output {

namespace {

// Long enough for the longest shortest form of an 80-bit value
// ("-1.2345678901234567891e-4951") and for any precision used here.
constexpr int kBufferSize = 64;

template <typename... Format>
std::string CharsOf(Format... format) {
  char buffer[kBufferSize];
  const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, format...);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

}  // namespace

std::string RoundTripText(Extended value) { return CharsOf(value); }
std::string RoundTripText(double value) { return CharsOf(value); }

std::string DoubleRoundTripText(Extended value) {
  constexpr int kDoubleDigits = 17;  // enough for any double to round-trip
  const Extended magnitude = std::fabs(value);
  const bool doubleHoldsIt = magnitude == 0 || (magnitude >= DBL_MIN && magnitude <= DBL_MAX);
  if (doubleHoldsIt || !std::isfinite(value)) return CharsOf(static_cast<double>(value));
  return SignificantText(value, kDoubleDigits);
}

std::string SignificantText(Extended value, int digits) {
  return CharsOf(value, std::chars_format::general, digits);
}

}  // namespace qalt::output
