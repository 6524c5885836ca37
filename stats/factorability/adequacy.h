#pragma once
// The measure of sampling adequacy of each variable (its MSA): the KMO
// measure restricted to the pairs that contain the variable.

#include <optional>
#include <vector>

#include "core/types.h"
#include "stats/support/pair_arithmetic.h"
#include "stats/sweep/sweep_record.h"

namespace qalt {

// Variable k's adequacy: the sums of r^2 and of r^2 + p^2 over the pairs that
// contain k, added in sweep order as the overall sums are, and their quotient.
struct ItemAdequacy {
  KmoSums sums;
  std::optional<Extended> msa;  // none when both sums are zero (0 / 0)
};

// One entry per variable, from the pairs of a record with all pairs done.
std::vector<ItemAdequacy> PerItemAdequacy(const SweepRecord& record);

}  // namespace qalt
