#pragma once
// Bartlett's test of sphericity (Bartlett 1951, "The effect of
// standardization on a chi-square approximation in factor analysis",
// Biometrika 38): does the correlation matrix R of p variables, from n cases,
// differ from the identity?
//   chi2 = -(n - 1 - (2p + 5) / 6) * ln det R,  df = p (p - 1) / 2,
// with the p-value from the chi-squared upper tail. ln det R comes from a
// Cholesky factorisation in long double. R's psych cortest.bartlett uses the
// same formula.

#include <cstdint>

#include "core/types.h"
#include "stats/factorability/chi_squared_tail.h"
#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/factorability_outcome.h"

namespace qalt {

struct SphericityTest {
  double chi2 = 0;
  double df = 0;
  std::int64_t n = 0;
  double logDeterminant = 0;  // ln det R
  ChiSquaredTail tail;        // the p-value, and its log10 far into the tail
};

// Refuses an empty, non-square, non-finite or non-unit-diagonal matrix, a
// singular or indefinite one (NotPositiveDefinite: no chi2 exists), fewer than
// 2 variables (TooFewVariables) and a number of cases for which the
// multiplier n - 1 - (2p + 5) / 6 is not positive (TooFewCases).
Outcome<SphericityTest> BartlettSphericity(const TReal2DArray& r, std::int64_t n);

// The same from InvertCorrelation's outcome for r, of `order` variables, for
// callers that share it: the same refusals, in the same order.
Outcome<SphericityTest> BartlettSphericity(const Outcome<InvertedCorrelation>& inverted, int order,
                                           std::int64_t n);

}  // namespace qalt
