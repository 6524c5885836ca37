#pragma once
// The usual by-hand pruning before a factor analysis, done for the user:
// while the variable with the lowest MSA (Kaiser 1970; see
// inverse_adequacy.h) is below a threshold T, remove it and measure again.
// Each step's inverse is the previous one with the variable eliminated,
// (R_-k)^-1 = S_-k,-k - S_-k,k S_k,-k / S_kk for S = R^-1 (the Schur
// complement; Golub & Van Loan 2.1.4), in long double.

#include <optional>
#include <vector>

#include "core/types.h"
#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/factorability_outcome.h"
#include "stats/factorability/inverse_adequacy.h"

namespace qalt {

// Never fewer than this many variables are kept: with two variables the
// partial correlation is the correlation itself, so both MSAs are 0.5
// whatever the data, and the measure no longer tells anything.
inline constexpr int kFewestKeptVariables = 3;

struct DropStep {
  int variable = 0;                // removed: its number in the input, from 1
  std::optional<double> msa;       // its MSA then; none when uncorrelated with all that remained
  std::optional<double> kmoAfter;  // the KMO of the variables left
};

enum class DropStop {
  AllAdequate,  // every remaining MSA is at least T
  FewestKept,   // some MSA is below T, but removing it would leave fewer than kFewestKeptVariables
};

struct DropResult {
  InverseAdequacy initial;      // of all variables
  std::vector<DropStep> steps;  // in the order removed
  std::vector<int> kept;        // numbers from 1, in input order
  InverseAdequacy final;        // of the kept variables, in the order of `kept`
  DropStop stop = DropStop::AllAdequate;
};

// The lowest MSA goes first, the lowest number among equal ones; an
// undefined MSA (0 / 0) counts as 0. Refuses a threshold that is NaN
// (InvalidArgument) and what InvertCorrelation refuses.
Outcome<DropResult> DropBelow(const TReal2DArray& m, double threshold);

// The same from InvertCorrelation's outcome, for callers that share it.
Outcome<DropResult> DropBelow(Outcome<InvertedCorrelation> inverted, double threshold);

}  // namespace qalt
