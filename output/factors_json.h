#pragma once
// The number of factors as the JSON document's member "factors":
//   {"eigenvalues", "kaiser", "map", "parallel"}
// map: {"squared", "fourth", "suggested_squared", "suggested_fourth",
//       "not_computed_from"} (m = 0, 1, ...; the first m left out and why, or null);
// parallel: {"cases", "iterations", "seed", "observed_components",
//       "observed_factors", "simulated_components_mean",
//       "simulated_components_p95", "simulated_factors_mean",
//       "simulated_factors_p95", "suggested_components", "suggested_factors"}.
// What the matrix does not allow is {"refused": "why"} in its place, never a NaN.

#include <string>

#include "stats/factorability.h"

namespace qalt::output {

// The member's value: an object over several lines, nested in the document's.
std::string FactorsJsonValue(const Outcome<FactorCount>& count);

}  // namespace qalt::output
