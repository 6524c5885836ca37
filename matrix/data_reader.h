#pragma once
// Raw data, cases x variables, read into the correlation matrix of its
// variables.

#include "matrix/byte_source.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"

namespace qalt {

// Missing values (an empty cell, NA, NaN, nan or ".") drop the case from
// every correlation (listwise) or, with options.pairwise, only from the
// pairs it lacks. Fills the store's order, matrix, names, the number of
// cases used (pairwise: the smallest pair's) and which of the two rules left
// cases out; the store changes only when
// the whole file reads. Pearson correlations stream in memory of the square
// of the variables; Spearman ranks and pairwise pairs keep the cases.
void ReadData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store);

// The same for pairwise Pearson correlations (options.pairwise) where no
// value is missing: they are the listwise ones, streamed, and no case is
// kept. False, the store untouched, once a value is missing (or a pair
// needs its cases): ReadData then reads the input again. Fails as ReadData
// does on what comes before.
bool ReadCompleteData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store);

}  // namespace qalt
