#pragma once
// The number of factors in the summary's words (Russian, UTF-8): how many
// factors each criterion suggests, or why it was not computed.

#include <string>
#include <string_view>
#include <vector>

#include "stats/factorability.h"

namespace qalt::output {

// The summary's lines for the count, without line ends, beginning with an
// empty one; numbers with `separator` as the decimal separator.
std::vector<std::string> FactorsSummaryLines(const FactorCount& count, std::string_view separator);

// Why a criterion was not computed, as the summary says it.
std::string RussianFactorGap(const FactorGap& gap, std::string_view separator);

}  // namespace qalt::output
