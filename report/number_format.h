#pragma once
// The report's number rendering: "%<w>d" and "%<w>.3f", locale-independent.

#include <string>
#include <string_view>

#include "core/types.h"

namespace qalt {

// Decimal digits with "-" when negative, padded on the left to `width`.
std::string FormatInteger(long long value, int width);
// Three decimals from the leading 18 significant digits, half away from zero
// at the third decimal, no sign on a zero result, exponent form from 10^18.
std::string FormatFixed3(Extended value, int width, std::string_view decimalSeparator);
// The same appended to `line`, for rows built cell by cell.
void AppendFixed3(std::string& line, Extended value, int width, std::string_view decimalSeparator);
// The same always from the 18 leading digits as the C library prints them:
// FormatFixed3 takes a shortcut where the outcome is certain, and must agree.
std::string FormatFixed3FromDigits(Extended value, int width, std::string_view decimalSeparator);

}  // namespace qalt
