#pragma once
// The anti-image matrices of a correlation matrix R, as SPSS FACTOR prints
// them (after Guttman 1953, "Image theory for the structure of quantitative
// variates", Psychometrika 18; Kaiser 1970). With R^-1 = (r^ij):
//   covariance   q_ij = r^ij / (r^ii r^jj), that is Q = D R^-1 D with
//                D = diag(1 / r^ii); its diagonal is 1 / r^ii, the part of
//                each variable the others do not explain;
//   correlation  r^ij / sqrt(r^ii r^jj) off the diagonal, the negated partial
//                correlation of i and j given the rest, and MSA_i on the
//                diagonal.
// R psych's KMO returns the same covariance (ImCov) and the same
// off-diagonal correlations (Image).
//
// Both come from the inverse in long double (see correlation_factor.h for its
// accuracy) and are rounded to double at the end.

#include "core/types.h"
#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/factorability_outcome.h"
#include "stats/factorability/inverse_adequacy.h"

namespace qalt {

struct AntiImage {
  TReal2DArray covariance;   // N x N, row-major as the input, symmetric
  TReal2DArray correlation;  // N x N; diagonal MSA_i, 0 where adequacy.msa[i] is none
  InverseAdequacy adequacy;  // the MSA on the diagonal, and the KMO
};

// Refuses what InvertCorrelation refuses (not square, not finite, diagonal
// not 1, singular or indefinite).
Outcome<AntiImage> AntiImageMatrices(const TReal2DArray& m);

// The same from InvertCorrelation's outcome, for callers that share it.
Outcome<AntiImage> AntiImageMatrices(const Outcome<InvertedCorrelation>& inverted);
// The same from InvertCorrelation(m, false): the correlations are m's own.
Outcome<AntiImage> AntiImageMatrices(const Outcome<InvertedCorrelation>& inverted, const TReal2DArray& m);

}  // namespace qalt
