#include "stats/support/pair_arithmetic.h"

#include <cmath>

#include "core/error.h"

namespace qalt {

void ThrowForNonFinite(Extended result) {
  if (std::isnan(result)) throw FloatInvalidError();
  throw FloatOverflowError();
}

Extended PartialCorrelation(Extended cofactorIJ, Extended cofactorII, Extended cofactorJJ) {
  const Extended t = -cofactorIJ;
  const Extended product = CheckedResult(cofactorJJ * cofactorII);
  if (product < 0) throw FloatInvalidError();  // the square root of a negative
  if (product == 0) throw t != 0 ? FloatDivideByZeroError() : FloatInvalidError();
  return CheckedResult(t / std::sqrt(product));
}

Extended KmoQuotient(const KmoSums& sums) {
  if (sums.sumAll == 0) throw FloatInvalidError();
  return CheckedResult(sums.sumR / sums.sumAll);
}

}  // namespace qalt
