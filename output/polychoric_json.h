#pragma once
// What a polychoric matrix adds to the JSON document.

#include <memory>
#include <string>
#include <vector>

#include "stats/polychoric.h"

namespace qalt::output {

class JsonDocumentText;

// The estimate behind a matrix computed by the polychoric method, with the
// names of its variables and the continuity correction it was given.
struct PolychoricJson {
  std::shared_ptr<const PolychoricResult> result;
  std::vector<std::string> names;  // as the store names them (VariableName)
  double continuity = 0;
};

// The members, after "missing": "method": "polychoric", "continuity",
// "thresholds" (per variable from 1: its name, its categories and the
// thresholds between them), "polychoric_pairs" (per pair, row > column
// from 1 as "pairs" labels them: r, its standard error r_se, null on the
// boundary, and the number of cases n of its table) and "boundary_pairs"
// (those whose estimate is -1 or 1, with the cause); pairs in the order of
// "pairs". Numbers in their
// shortest round-trip form (17 significant digits at most).
void WritePolychoricMembers(JsonDocumentText& document, const PolychoricJson& polychoric);

}  // namespace qalt::output
