#pragma once
// The measure of sampling adequacy of each variable (its MSA): the KMO
// measure restricted to the pairs that contain the variable.

#include <optional>
#include <vector>

#include "core/types.h"
#include "stats/support/pair_arithmetic.h"
#include "stats/sweep/sweep_record.h"

namespace qalt {

// One entry per variable, from the pairs of a record with all pairs done.
std::vector<ItemAdequacy> PerItemAdequacy(const SweepRecord& record);

}  // namespace qalt
