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
// thresholds between them) and "boundary_pairs" (those whose estimate is -1
// or 1, with the cause). Numbers in their shortest round-trip form (17
// significant digits at most).
void WritePolychoricMembers(JsonDocumentText& document, const PolychoricJson& polychoric);

// What an item of "pairs" adds for the pair of variables i < j (from 0):
// ", \"r_se\": " its standard error (null on the boundary) and ", \"n\": "
// the number of cases of its table.
void AppendPolychoricPairMembers(std::string& item, const PolychoricJson& polychoric, std::size_t i,
                                 std::size_t j);

}  // namespace qalt::output
