#pragma once
// The diagnosis of a matrix in plain words, for the matrix check.

#include <string>
#include <vector>

#include "stats/diagnosis.h"

namespace qalt::output {

// The diagnosis in plain words, one finding per line, each starting
// "check: " and naming the cells or values behind it (labels from 1).
std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& diagnosis);

}  // namespace qalt::output
