#pragma once
// The sweep as comma-separated values: a header row, then one row per pair.

#include <string>

#include "stats/sweep_record.h"

namespace qalt::output {

// "row,column,r,p" and a row per pair done, in sweep order: labels from 1,
// r and p as RoundTripText (full stop, never a comma), lines ending in LF.
std::string CsvText(const SweepRecord& record);

}  // namespace qalt::output
