#include "report/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/decimal_rounding.h"

namespace qalt {

namespace {

// UTF-8 characters, so that a separator of two bytes takes one place.
int CharacterCount(std::string_view text) {
  return static_cast<int>(std::count_if(
      text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::string PadLeft(std::string text, int width) {
  const int length = CharacterCount(text);
  if (length < width) text.insert(0, static_cast<std::size_t>(width - length), ' ');
  return text;
}

void AppendSpaces(std::string& line, int count) {
  if (count > 0) line.append(static_cast<std::size_t>(count), ' ');
}

// Whole thousandths as "[-]<integer><separator><three decimals>", padded,
// straight onto the line.
void AppendThousandths(std::string& line, std::uint64_t thousandths, bool negative, int width,
                       std::string_view decimalSeparator) {
  char integer[24];
  const char* integerEnd = std::to_chars(integer, integer + sizeof integer, thousandths / 1000).ptr;
  const auto integerDigits = static_cast<int>(integerEnd - integer);
  const bool showsSign = negative && thousandths != 0;
  AppendSpaces(line,
               width - (showsSign + integerDigits + CharacterCount(decimalSeparator) + kRoundedDecimals));
  if (showsSign) line += '-';
  line.append(integer, static_cast<std::size_t>(integerDigits));
  line += decimalSeparator;
  const auto decimals = static_cast<unsigned>(thousandths % 1000);
  const char digits[kRoundedDecimals] = {static_cast<char>('0' + decimals / 100),
                                         static_cast<char>('0' + decimals / 10 % 10),
                                         static_cast<char>('0' + decimals % 10)};
  line.append(digits, kRoundedDecimals);
}

std::string FixedPointText(const LeadingDigits& digits, bool negative, std::string_view decimalSeparator) {
  const std::string rounded = ThousandthsDigits(digits);
  std::string text = negative && !RoundsToZero(rounded) ? "-" : "";
  text.append(rounded, 0, rounded.size() - kRoundedDecimals);
  text += decimalSeparator;
  text.append(rounded, rounded.size() - kRoundedDecimals);
  return text;
}

// From 10^18 up there is no room left for decimals within 18 digits.
std::string ExponentText(const LeadingDigits& digits, bool negative, std::string_view decimalSeparator) {
  std::string text = negative ? "-" : "";
  text += static_cast<char>('0' + digits.d[0]);
  int last = kSignificantDigits - 1;
  while (last > 0 && digits.d[last] == 0) --last;
  if (last > 0) {
    text += decimalSeparator;
    for (int k = 1; k <= last; ++k) text += static_cast<char>('0' + digits.d[k]);
  }
  return text + "E" + std::to_string(digits.exponent);
}

// The computation never hands over such values; still render something.
std::string NonFiniteText(Extended value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FormatInteger(long long value, int width) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return PadLeft(std::string(text, end), width);
}

void AppendFixed3(std::string& line, Extended value, int width, std::string_view decimalSeparator) {
  if (const std::optional<std::uint64_t> thousandths = CertainThousandths(std::fabs(value))) {
    AppendThousandths(line, *thousandths, std::signbit(value), width, decimalSeparator);
  } else {
    line += FormatFixed3FromDigits(value, width, decimalSeparator);
  }
}

std::string FormatFixed3(Extended value, int width, std::string_view decimalSeparator) {
  std::string text;
  AppendFixed3(text, value, width, decimalSeparator);
  return text;
}

std::string FormatFixed3FromDigits(Extended value, int width, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return PadLeft(NonFiniteText(value), width);
  const bool negative = std::signbit(value);
  const LeadingDigits digits = ReduceToLeadingDigits(std::fabs(value));
  const bool exponentForm = digits.exponent >= kSignificantDigits;
  return PadLeft(exponentForm ? ExponentText(digits, negative, decimalSeparator)
                              : FixedPointText(digits, negative, decimalSeparator),
                 width);
}

}  // namespace qalt
