#pragma once
// The matrix-file rules over any byte source, for the readers that pick a
// format first.

#include "matrix/byte_source.h"
#include "matrix/matrix_store.h"

namespace qalt {

// As LoadMatrixFile, from a source already open.
void LoadMatrixSource(ByteSource& source, MatrixStore& store);

}  // namespace qalt
