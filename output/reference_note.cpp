#include "output/reference_note.h"

#include <string>

namespace qalt::output {

std::string ReferenceUseJson(const ReferenceUse& use) {
  return "{\"count\": " + std::to_string(use.pairs) +
         ", \"whole_sweep\": " + (use.wholeSweep ? "true" : "false") +
         ", \"near_boundary\": " + std::to_string(use.nearBoundary) +
         ", \"uncertain_cofactors\": " + std::to_string(use.uncertainCofactors) +
         ", \"possible_overflow\": " + std::to_string(use.possibleOverflow) +
         ", \"exact_sums\": " + std::to_string(use.exactSums) +
         ", \"two_variables\": " + std::to_string(use.twoVariables) + "}";
}

}  // namespace qalt::output
