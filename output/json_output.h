#pragma once
// The sweep as a JSON document (UTF-8, one pair per line), for scripts.

#include <string>
#include <string_view>

#include "stats/sweep_record.h"

namespace qalt::output {

// {"schema", "order", "n", "variables", "pairs", "sum_r2", "sum_r2_p2",
// "kmo", "msa", "error"}: variables are labelled from 1 (the report's
// labels) and named as the record names them, the failed pair is also given
// by its indices from 0. Numbers are RoundTripText.
std::string JsonDocument(const SweepRecord& record);

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, every other byte as it is.
std::string JsonQuoted(std::string_view text);

}  // namespace qalt::output
