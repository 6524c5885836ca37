#pragma once
// The report's number rendering: "%<w>d" and "%<w>.3f", locale-independent.

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qalt {

// Decimal digits with "-" when negative, padded on the left to `width`.
std::string FormatInteger(long long value, int width);
// Three decimals from the leading 18 significant digits, half away from zero
// at the third decimal, no sign on a zero result, exponent form from 10^18.
// Values near a rounding boundary, or too large for whole thousandths, are
// rendered from their digits; the rest from their bits, exactly.
std::string FormatFixed3(const Extended& value, int width, std::string_view decimalSeparator);
// The same appended to `line`.
void AppendFixed3(std::string& line, const Extended& value, int width, std::string_view decimalSeparator);

// The same written at `out`, which has room for kFixed3Room bytes, for a
// width of at most kMaxFixed3Width and a separator of at most
// kMaxFixed3SeparatorBytes; the end of what was written.
inline constexpr int kMaxFixed3Width = 32;
inline constexpr std::size_t kMaxFixed3SeparatorBytes = 8;
inline constexpr std::size_t kFixed3Room = 96;  // also a value in exponent form, padded
char* WriteFixed3(char* out, const Extended& value, int width, std::string_view decimalSeparator);

// A row of the report's table, written in place into room taken once for
// the widest row of an order: "%2d" and then " %6.3f" for each cell.
class TableRowText {
 public:
  TableRowText(int order, std::string_view decimalSeparator);
  void Start(int label);
  void AddCell(const Extended& value);
  std::string_view Text() const { return {buffer_.data(), static_cast<std::size_t>(end_ - buffer_.data())}; }

 private:
  static constexpr std::size_t kLabelRoom = 24;
  static constexpr int kCellWidth = 6;
  std::string_view decimalSeparator_;
  std::vector<char> buffer_;
  char* end_;
};
// The same always from the 18 leading digits as the C library prints them:
// FormatFixed3 takes a shortcut where the outcome is certain, and must agree.
std::string FormatFixed3FromDigits(Extended value, int width, std::string_view decimalSeparator);

}  // namespace qalt
