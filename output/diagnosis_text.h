#pragma once
// The diagnosis of a matrix in plain words, for the matrix check.

#include <string>
#include <vector>

#include "matrix/matrix_store.h"
#include "stats/diagnosis.h"

namespace qalt::output {

// The diagnosis in plain sentences, one finding per line, each starting
// "check: " and naming the cells or values behind it (labels from 1): six
// lines always (symmetry, diagonal, range, definiteness, determinant,
// condition), then one for each further finding (entries that are not
// finite, identical or perfectly correlated pairs, linear dependencies, the
// smallest sub-matrix that is not positive definite). Variables by number.
std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& diagnosis);
// The same, with variables by the store's names when it has them, and
// first, for a matrix from raw data of no more cases than variables, a line
// that says so (TooFewCasesSentence).
std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& diagnosis, const MatrixStore& store);

}  // namespace qalt::output
