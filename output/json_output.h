#pragma once
// The sweep as a JSON document (UTF-8, one pair per line), for scripts.

#include <string>
#include <string_view>

#include "output/factorability.h"
#include "stats/sweep_record.h"

namespace qalt::output {

// {"schema", "order", "n", "variables", "pairs", "sum_r2", "sum_r2_p2",
// "kmo", "msa", the members of FactorabilityMembers, "error"}: variables
// are labelled from 1 (the report's labels) and named as the record names
// them, the failed pair is also given by its indices from 0. Numbers are
// RoundTripText. Checks not computed are null; "n" is the checks' number of
// cases, else the record's.
std::string JsonDocument(const SweepRecord& record, const Factorability& checks = {});

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, every other byte as it is.
std::string JsonQuoted(std::string_view text);

}  // namespace qalt::output
