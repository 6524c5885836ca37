#pragma once
// Correlation matrices in delimited text: a header row of names and/or a
// first column of names (R's and pandas' corner cell included), or numbers
// only.

#include "matrix/byte_source.h"
#include "matrix/matrix_store.h"

namespace qalt {

// Reads the table into store.MatrixOrder, CorrMatrix and VariableNames and
// clears CaseCount; the store changes only when the whole table reads.
// Throws a TableFormat error naming the line and column (or the name).
void ReadTable(ByteSource& source, char delimiter, MatrixStore& store);

// Reads the table only when it is a square table of numbers and nothing
// else, of order 2 or more (a headerless export); false otherwise, with the
// store untouched. Such a table followed by a Ctrl-Z byte fails as
// ReadTable does.
bool ReadNumbersOnlyTable(ByteSource& source, char delimiter, MatrixStore& store);

}  // namespace qalt
