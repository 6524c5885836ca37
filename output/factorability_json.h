#pragma once
// The factorability checks as members of the JSON document.

#include <string>
#include <vector>

#include "output/factorability.h"
#include "stats/sweep_record.h"

namespace qalt::output {

// "smoothing", "bartlett", "anti_image_correlation", "anti_image_covariance",
// "drop_below", "drop_steps", "drop_stop" and "kept", each at the
// document's level: null when not computed, {"refused": "why"} when the
// matrix does not allow it. Variables are numbered from 1 and named as the
// record names them.
std::vector<std::string> FactorabilityMembers(const SweepRecord& record, const Factorability& checks);

}  // namespace qalt::output
