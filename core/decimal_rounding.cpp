#include "core/decimal_rounding.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/c_locale.h"

namespace qalt {

LeadingDigits ReduceToLeadingDigits(Extended magnitude) {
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

std::string ThousandthsDigits(const LeadingDigits& digits) {
  std::string text;
  for (int power = std::max(digits.exponent, 0); power >= -kRoundedDecimals; --power) {
    text += static_cast<char>('0' + digits.At(power));
  }
  if (digits.At(-kRoundedDecimals - 1) >= 5) {
    auto it = text.rbegin();
    for (; it != text.rend() && *it == '9'; ++it) *it = '0';
    if (it == text.rend()) {
      text.insert(text.begin(), '1');
    } else {
      ++*it;
    }
  }
  const auto firstNonZero = text.find_first_not_of('0');
  const auto keep = std::min<std::size_t>(firstNonZero, text.size() - kRoundedDecimals - 1);
  return text.substr(keep);
}

bool RoundsToZero(const std::string& thousandthsDigits) {
  return thousandthsDigits.find_first_not_of('0') == std::string::npos;
}

}  // namespace qalt
