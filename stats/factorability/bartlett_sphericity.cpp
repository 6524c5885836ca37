#include "stats/factorability/bartlett_sphericity.h"

#include <algorithm>

namespace qalt {

namespace {

// Bartlett's test of p variables and n cases, with ln det R from
// logDeterminant() once the counts allow the test.
template <class LogDeterminant>
Outcome<SphericityTest> Sphericity(int p, std::int64_t n, const LogDeterminant& logDeterminant) {
  if (p < 2) return RefusalOf(RefusalKind::TooFewVariables, p);
  const Extended multiplier = static_cast<Extended>(n) - 1 - (2.0L * p + 5) / 6;
  if (!(multiplier > 0)) {
    return RefusalOf(RefusalKind::TooFewCases, static_cast<double>(multiplier));
  }
  const Outcome<Extended> lnDet = logDeterminant();
  if (!lnDet.ok()) return lnDet.refusal();

  SphericityTest test;
  test.n = n;
  test.df = static_cast<double>(p) * (p - 1) / 2;
  test.logDeterminant = static_cast<double>(lnDet.value());
  // ln det R <= 0 for a unit diagonal (Hadamard's inequality); a rounding
  // above 0 would make chi2 negative.
  test.chi2 = static_cast<double>(std::max<Extended>(0, -multiplier * lnDet.value()));
  test.tail = ChiSquaredUpperTail(test.chi2, test.df);
  return test;
}

}  // namespace

Outcome<SphericityTest> BartlettSphericity(const TReal2DArray& r, std::int64_t n) {
  const Outcome<ExtendedSquare> matrix = CorrelationFromLower(r);
  if (!matrix.ok()) return matrix.refusal();
  return Sphericity(matrix.value().order, n, [&]() -> Outcome<Extended> {
    const Outcome<CholeskyFactor> factor = FactoriseCorrelation(matrix.value());
    if (!factor.ok()) return factor.refusal();
    return factor.value().logDeterminant;
  });
}

Outcome<SphericityTest> BartlettSphericity(const Outcome<InvertedCorrelation>& inverted, int order,
                                           std::int64_t n) {
  // The factorisation's refusal comes after the counts', the matrix's before.
  const bool matrixRefused = !inverted.ok() && inverted.refusal().kind != RefusalKind::NotPositiveDefinite;
  if (matrixRefused) return inverted.refusal();
  return Sphericity(order, n, [&]() -> Outcome<Extended> {
    if (!inverted.ok()) return inverted.refusal();
    return inverted.value().logDeterminant;
  });
}

}  // namespace qalt
