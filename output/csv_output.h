#pragma once
// The sweep as comma-separated values: a header row, then one row per pair.

#include <optional>
#include <string>
#include <string_view>

#include "stats/exact_bounds.h"
#include "stats/sweep_record.h"

namespace qalt::output {

// "row,column,row_name,column_name,r,partial,error_bound,certain" and a row
// per pair done, in sweep order: labels from 1, the variables' names as
// CsvField, r as RoundTripText and the partial correlation as
// DoubleRoundTripText (full stop, never a comma), the pair's certificate
// (an empty error_bound when there is none; "true" or "false"), lines ending
// in LF. Without certificates every error_bound is empty and every certain
// false.
std::string CsvText(const SweepRecord& record,
                    const std::optional<ResultCertificates>& certificates = std::nullopt);

// `text` as one field (RFC 4180): as it is, or in double quotes with every
// quote doubled when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

}  // namespace qalt::output
