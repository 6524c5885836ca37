#include "report/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/c_locale.h"

namespace qalt {

namespace {

constexpr int kSignificantDigits = 18;

// A magnitude reduced to 18 significant digits: d[0].d[1]...d[17] times
// 10^exponent, each digit 0 to 9; all zero for a zero.
struct LeadingDigits {
  std::array<int, kSignificantDigits> d{};
  int exponent = 0;

  // The digit of weight 10^power; digits beyond the 18th count as zeros.
  int At(int power) const {
    const int index = exponent - power;
    return index >= 0 && index < kSignificantDigits ? d[index] : 0;
  }
};

// The C library converts the binary value exactly and rounds to nearest at
// the 18th digit.
LeadingDigits ReduceTo18Digits(Extended magnitude) {
  char text[64];
  {
    const ScopedCLocale c;
    std::snprintf(text, sizeof text, "%.*Le", kSignificantDigits - 1, magnitude);
  }
  LeadingDigits digits;
  const char* p = text;
  for (int k = 0; k < kSignificantDigits && *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.d[k++] = *p - '0';
  }
  while (*p && *p != 'e') ++p;
  if (*p == 'e') std::from_chars(p + (p[1] == '+' ? 2 : 1), text + sizeof text, digits.exponent);
  return digits;
}

// UTF-8 characters, so that a separator of two bytes takes one place.
int CharacterCount(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

std::string PadLeft(std::string text, int width) {
  const int length = CharacterCount(text);
  if (length < width) text.insert(0, static_cast<std::size_t>(width - length), ' ');
  return text;
}

// The magnitude rounded half away from zero at the third decimal, looking at
// the fourth decimal only: "<integer digits><three decimals>", no point.
std::string ThousandthsDigits(const LeadingDigits& digits) {
  std::string text;
  for (int power = std::max(digits.exponent, 0); power >= -3; --power) {
    text += static_cast<char>('0' + digits.At(power));
  }
  if (digits.At(-4) >= 5) {
    auto it = text.rbegin();
    for (; it != text.rend() && *it == '9'; ++it) *it = '0';
    if (it == text.rend()) {
      text.insert(text.begin(), '1');
    } else {
      ++*it;
    }
  }
  const auto firstNonZero = text.find_first_not_of('0');
  const auto keep = std::min<std::size_t>(firstNonZero, text.size() - 4);
  return text.substr(keep);
}

std::string FixedPointText(const LeadingDigits& digits, bool negative,
                           std::string_view decimalSeparator) {
  const std::string rounded = ThousandthsDigits(digits);
  const bool zero = rounded.find_first_not_of('0') == std::string::npos;
  std::string text = negative && !zero ? "-" : "";
  text.append(rounded, 0, rounded.size() - 3);
  text += decimalSeparator;
  text.append(rounded, rounded.size() - 3);
  return text;
}

// From 10^18 up there is no room left for decimals within 18 digits.
std::string ExponentText(const LeadingDigits& digits, bool negative,
                         std::string_view decimalSeparator) {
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

std::string FormatFixed3(Extended value, int width, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return PadLeft(NonFiniteText(value), width);
  const bool negative = std::signbit(value);
  const LeadingDigits digits = ReduceTo18Digits(std::fabs(value));
  const bool exponentForm = digits.exponent >= kSignificantDigits;
  return PadLeft(exponentForm ? ExponentText(digits, negative, decimalSeparator)
                              : FixedPointText(digits, negative, decimalSeparator),
                 width);
}

}  // namespace qalt
