#pragma once
// The scree plot of the number of factors as an SVG picture, with the
// heatmap's conventions (whole pixels, the same fonts, a title and a caption
// line): the matrix's eigenvalues by their rank, the 95th percentiles of the
// simulated ones beside them (dashed), the same with squared multiple
// correlations on the diagonal where they exist, and Kaiser's line at 1.

#include <string>
#include <string_view>

#include "stats/factorability.h"

namespace qalt::output {

// `source` (the input file's name) goes in the title; the caption says how
// many factors each criterion suggests.
std::string ScreeSvg(const FactorCount& count, std::string_view source);

}  // namespace qalt::output
