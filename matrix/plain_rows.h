#pragma once
// The rows of a matrix file that stand each on a line of their own, read
// straight from the bytes in view: nearly every row of every file.

#include <cstddef>
#include <string_view>

#include "core/types.h"

namespace qalt {

struct PlainRows {
  std::size_t rows = 0;
  std::size_t bytes = 0;  // their line ends included
};

// Reads rows `first` on of the N x N `matrix` from the start of `text`, one
// a line, while each line is plain: N numbers that ShortDoubleAtStart reads
// whole, with spaces or tabs before and between them, then the rest of the
// line up to its LF (CR LF) skipped, as the reader skips it. Stops before row
// N and before a line that is anything else: fewer numbers (a row that goes
// on on the next line), another token, another separator, a CR alone, a
// line not whole in `text`.
PlainRows ReadPlainRows(std::string_view text, std::size_t first, TReal2DArray& matrix);

}  // namespace qalt
