#pragma once
// The arithmetic that turns three cofactors into a partial correlation and
// adds a pair to the KMO sums, in extended precision. The conditions a
// trapping floating-point unit would raise (invalid operation, division by
// zero, overflow) are found by testing operands and results; underflow,
// subnormals and inexact results pass silently.

#include <cmath>

#include "core/types.h"

namespace qalt {

// The running sums of one sweep: S_r = sum of r^2 and S_all = sum of
// r^2 + p^2 over the pairs done so far.
struct KmoSums {
  Extended sumR = 0;
  Extended sumAll = 0;
};

// Throws for a result that is not finite: a NaN is an invalid operation,
// an infinity from finite operands an overflow.
[[noreturn]] void ThrowForNonFinite(Extended result);

// `result` when it is finite. Inline: every pair of a sweep passes here.
inline Extended CheckedResult(Extended result) {
  if (!std::isfinite(result)) [[unlikely]]
    ThrowForNonFinite(result);
  return result;
}

// p = t / sqrt(c_j * c_i) with t = -C(i, j): the product, the root and the
// quotient each rounded to extended. Throws "Invalid floating point
// operation" for a negative product or 0/0, "Floating point division by
// zero" for t != 0 over a zero product (either sign), "Floating point
// overflow" for a quotient beyond the extended range.
Extended PartialCorrelation(Extended cofactorIJ, Extended cofactorII, Extended cofactorJJ);

// S_r += r^2, then S_all = (S_all + r^2) + p^2. An overflow throws and
// leaves the sum it would have changed as it was.
inline void AddPair(KmoSums& sums, double r, Extended p) {
  const Extended rSquared = CheckedResult(static_cast<Extended>(r) * r);
  sums.sumR = CheckedResult(sums.sumR + rSquared);
  const Extended withR = CheckedResult(sums.sumAll + rSquared);
  sums.sumAll = CheckedResult(withR + CheckedResult(p * p));
}

// S_r / S_all; "Invalid floating point operation" when S_all is zero.
Extended KmoQuotient(const KmoSums& sums);

}  // namespace qalt
