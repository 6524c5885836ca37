#pragma once
// The diagnosis's factorisations by ALGLIB: the determinant and the condition
// number. Part of the precise module (precise_module.h), which the diagnosis
// loads only when it has these to compute.

#include "core/types.h"
#include "stats/diagnosis/diagnosis.h"

namespace qalt {

// Sets d's determinant and condition number for the n x n matrix m, whose
// entries are finite and whose largest magnitude lies in [2^(exponent - 1),
// 2^exponent). Throws "Out of memory" when the library cannot allocate.
void FactoriseAndInvert(const TReal2DArray& m, int n, int exponent, MatrixDiagnosis& d);

}  // namespace qalt
