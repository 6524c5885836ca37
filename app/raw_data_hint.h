#pragma once
// Raw data opened as a correlation matrix fail with the reader's message;
// the cause behind it points to the filter that reads them.

#include <string>

#include "matrix/input_file.h"
#include "matrix/matrix_store.h"

// LoadInput with the data options chosen. A file that fails to read as a
// matrix but reads as raw data (cases by variables) fails with the same
// message and, as its cause, the way to the "Data table" filter.
void loadInputWithHint(const std::string& path, qalt::InputFormat format, const qalt::DataOptions& options,
                       qalt::MatrixStore& store);
