#pragma once
// The sweep as comma-separated values: a header row, then one row per pair.

#include <string>
#include <string_view>

#include "stats/sweep_record.h"

namespace qalt::output {

// "row,column,row_name,column_name,r,partial" and a row per pair done, in
// sweep order: labels from 1, the variables' names as CsvField, r and the
// partial correlation as RoundTripText (full stop, never a comma), lines
// ending in LF.
std::string CsvText(const SweepRecord& record);

// `text` as one field (RFC 4180): as it is, or in double quotes with every
// quote doubled when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

}  // namespace qalt::output
