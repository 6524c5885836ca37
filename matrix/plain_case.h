#pragma once
// The lines that make up nearly every raw-data file, read straight from the
// bytes in view: unquoted numbers and missing marks, one case per line.
// Anything else is left to DelimitedReader, whose rules these follow.

#include <cstddef>
#include <span>
#include <string_view>

namespace qalt {

struct PlainLines {
  std::size_t lines = 0;
  std::size_t bytes = 0;  // their line ends included
};

// Reads lines of p cells from the start of `text` while they are plain, each
// into the next p `values` (a missing value as NaN), as long as `values`
// holds them: the numbers and missing marks of DelimitedReader's cells and
// IsCellNumber, the same doubles as ConvertDataNumber, bare or in quotes.
// Stops before a line that is not whole in `text` or is anything else: a
// quote elsewhere, a cell of another
// kind or length, a number beyond the range of a double, another count of
// cells, a blank line.
// The length of the line end at `at` (LF, CR LF or a CR alone), 0 when
// there is none or when a CR is the last byte in view: it may be the first
// half of a CR LF.
std::size_t WholeLineEnd(const char* at, const char* end);

// With `firstIsLabel` each line's first cell is a case label, read as 0:
// text without quotes, or in quotes without quotes or line ends inside.
PlainLines ReadPlainLines(std::string_view text, char delimiter, bool commaPoint, std::size_t p,
                          std::span<double> values, bool firstIsLabel);

}  // namespace qalt
