#pragma once
// Matrices spelt by raw bytes for the checks of the numeric code: every
// double is reachable (NaN, infinities, subnormals, the largest and smallest
// values), and a few bytes make a variable a copy of another or the sum of
// two others, so that exact dependencies are common rather than improbable.

#include <string_view>

#include "matrix/matrix_store.h"

namespace qalt::fuzz {

// Byte 0 picks the order in [smallest, largest]. Byte 1 shapes the values:
//   bit 0 mirrors the lower triangle, bit 1 puts 1 on the diagonal,
//   bit 2 takes eight raw bytes per entry (any double) instead of two,
//   bits 3-4 scale the two-byte entries (see ByteMatrix),
//   bit 5 names the variables.
// Byte 2 adds dependencies: bit 0 makes variable a a copy of variable b,
// bit 1 makes variable c the sum of variables a and b (a covariance, as
// items and their sum), with a, b, c from bytes 3-5. Then the entries, row
// by row; missing bytes read as 0.
MatrixStore ByteMatrix(std::string_view bytes, int smallestOrder, int largestOrder);

}  // namespace qalt::fuzz
