#pragma once
// The anti-image matrices as comma-separated values, in long form.

#include <string>

#include "stats/factorability.h"
#include "stats/sweep.h"

namespace qalt::output {

// "row,column,row_name,column_name,correlation,covariance", then one line
// per cell of the N x N matrices, row by row: labels from 1, names as
// CsvField, values as RoundTripText, lines ending in LF. The names are the
// record's.
std::string AntiImageCsv(const SweepRecord& record, const AntiImage& antiImage);

}  // namespace qalt::output
