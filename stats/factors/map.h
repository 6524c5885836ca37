#pragma once
// Velicer's minimum average partial: for m = 0, 1, ..., the average squared
// (and fourth power of the) off-diagonal partial correlation of the
// variables after partialling out the first m principal components.
//
// The partial covariance after m components is R - A_m A_m^T, A_m the first
// m loadings; subtracting it from R cancels to the size of the remaining
// eigenvalues and loses up to 1e-9 at the last m. The same matrix is the
// sum of the remaining components, sum_{k > m} lambda_k v_k v_k^T, which has
// no cancellation: it is built from the smallest component upwards, one
// component a step, so that every m costs O(p^2).

#include "stats/factors/factor_count.h"
#include "stats/factors/kernel_form.h"
#include "stats/factors/spectrum.h"
#include "stats/support/cancellation.h"

namespace qalt::factors {

// `r` the correlation matrix, `s` its spectrum with vectors. The values
// stop before the m at which a remaining eigenvalue is negative (the
// partial covariance is then no covariance) or the components leave a
// variable no partial variance.
// The rows' loops in `form` (kernel_form.h).
void UseMapRowForm(KernelForm form);

Criterion<MapValues> MinimumAveragePartial(const SymmetricMatrix& r, const Spectrum& s, int threads,
                                           const CancelToken* cancel);

}  // namespace qalt::factors
