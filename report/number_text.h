#pragma once
// Number text for the machine-readable outputs: the full stop as the decimal
// separator whatever the locale, and enough digits to read a value back.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/types.h"

namespace qalt {

// The shortest decimal that reads back as exactly `value` (std::to_chars):
// "0.6", "-0", "1e-05". An extended value needs a reader with a 64-bit
// significand to come back exactly; into a double it rounds to the nearest.
std::string RoundTripText(Extended value);
std::string RoundTripText(double value);

// The same text in a buffer of its own, for outputs that append many numbers.
class RoundTripChars {
 public:
  explicit RoundTripChars(Extended value);
  explicit RoundTripChars(double value);
  std::string_view View() const { return {buffer_, size_}; }

 private:
  // Long enough for the longest shortest form of an 80-bit value
  // ("-1.2345678901234567891e-4951").
  static constexpr std::size_t kBufferSize = 64;
  char buffer_[kBufferSize];
  std::size_t size_;
};

// At most 17 significant digits: an extended value rounded to the nearest
// double, in that double's shortest round-trip form. A finite value outside
// the double's normal range, which the rounding would lose or make
// infinite, is written to 17 significant digits of its own.
std::string DoubleRoundTripText(Extended value);

// The same texts appended to `text`, for outputs of many numbers: no string
// of their own.
void AppendRoundTrip(std::string& text, double value);
void AppendDoubleRoundTrip(std::string& text, Extended value);
// A whole number in decimal, as std::to_string writes it.
void AppendInteger(std::string& text, long long value);

// text.reserve(size), the memory asked to come in huge pages where the
// system offers them: an output of megabytes otherwise meets a page fault
// every 4 KiB as it is first written.
void ReserveOutput(std::string& text, std::size_t size);

// `value` to `digits` significant digits, as "%.<digits>g" prints it in the
// "C" locale: "0.4", "6.16667", "1.5e-17".
std::string SignificantText(Extended value, int digits);

// 10^log10Value as a mantissa in [1, 10) rounded to `digits` significant
// digits and a power of ten, rebuilt from the logarithm so that a value
// beyond a double's range never underflows or overflows. The mantissa is
// rounded first, so that 9.9999997 becomes 1 of the next decade.
struct PowerOfTen {
  Extended mantissa = 1;
  long long exponent = 0;
};
PowerOfTen PowerOfTenOf(Extended log10Value, int digits);

}  // namespace qalt
