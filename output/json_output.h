#pragma once
// The sweep as a JSON document (UTF-8, one pair per line), for scripts.

#include <optional>
#include <string>
#include <string_view>

#include "matrix/matrix_store.h"
#include "stats/sweep_record.h"

namespace qalt::output {

// {"schema", "order", "n", "missing", "variables", "pairs", "sum_r2",
// "sum_r2_p2", "kmo", "msa", "error"}: variables are labelled from 1 (the
// report's labels) and named as the record names them, the failed pair is
// also given by its indices from 0; "missing" says how missing values left
// cases out of a matrix computed from raw data, null for a matrix read.
// Numbers are RoundTripText.
std::string JsonDocument(const SweepRecord& record, std::optional<MissingCases> missing = std::nullopt);

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, every other byte as it is.
std::string JsonQuoted(std::string_view text);

}  // namespace qalt::output
