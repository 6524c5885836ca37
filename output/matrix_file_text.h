#pragma once
// A matrix written as a correlation-matrix file, so that a matrix read from
// a table or computed from raw data opens in any copy of QALT.

#include <string>

#include "matrix/matrix_store.h"

namespace qalt::output {

// The text of `value` that the matrix file reader turns back into exactly
// `value`, sign of zero included: the shortest round-trip form ("0.1", "-0",
// "1e-05", "5e-324") unless the reader's rounding through a 64-bit
// significand would move it, then 17 significant digits.
std::string MatrixValueText(double value);

// The order on the first line, then one matrix row per line, its values
// separated by single spaces, every line ending in CR LF. Throws an Error
// that says why for a matrix the format cannot hold: more variables than
// kMaxMatrixOrder, or a value that is not a finite number.
std::string MatrixFileText(const MatrixStore& store);

// MatrixFileText for the file `destination`; a matrix the format cannot hold
// gives "Cannot write DESTINATION as a matrix file: " and the reason.
std::string MatrixFileTextFor(const std::string& destination, const MatrixStore& store);

// MatrixFileTextFor `path` written to it in one step; nothing is written for
// a matrix the format cannot hold.
void WriteMatrixFile(const std::string& path, const MatrixStore& store);

}  // namespace qalt::output
