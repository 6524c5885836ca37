#include "stats/bartlett_sphericity.h"

#include <algorithm>

#include "stats/correlation_factor.h"

namespace qalt {

Outcome<SphericityTest> BartlettSphericity(const TReal2DArray& r, std::int64_t n) {
  const Outcome<ExtendedSquare> matrix = CorrelationFromLower(r);
  if (!matrix.ok()) return matrix.refusal();
  const int p = matrix.value().order;
  if (p < 2) return RefusalOf(RefusalKind::TooFewVariables, p);
  const Extended multiplier = static_cast<Extended>(n) - 1 - (2.0L * p + 5) / 6;
  if (!(multiplier > 0)) {
    return RefusalOf(RefusalKind::TooFewCases, static_cast<double>(multiplier));
  }
  const Outcome<CholeskyFactor> factor = FactoriseCorrelation(matrix.value());
  if (!factor.ok()) return factor.refusal();

  SphericityTest test;
  test.n = n;
  test.df = static_cast<double>(p) * (p - 1) / 2;
  test.logDeterminant = static_cast<double>(factor.value().logDeterminant);
  // ln det R <= 0 for a unit diagonal (Hadamard's inequality); a rounding
  // above 0 would make chi2 negative.
  test.chi2 = static_cast<double>(std::max<Extended>(0, -multiplier * factor.value().logDeterminant));
  test.tail = ChiSquaredUpperTail(test.chi2, test.df);
  return test;
}

}  // namespace qalt
