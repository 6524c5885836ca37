#pragma once
// What the reference method computed in a sweep, as JSON: what makes a run
// slow.

#include <string>

#include "stats/sweep.h"

namespace qalt::output {

// {"count", "whole_sweep", "near_boundary", "uncertain_cofactors",
// "possible_overflow", "exact_sums", "two_variables"}: the counts alone, no
// time, so that the same input gives the same bytes.
std::string ReferenceUseJson(const ReferenceUse& use);

}  // namespace qalt::output
