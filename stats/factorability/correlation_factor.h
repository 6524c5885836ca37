#pragma once
// A correlation matrix in extended precision and its Cholesky factorisation
// R = L L^T, for the log-determinant (ln det R = 2 sum ln l_kk) and the inverse
// R^-1 = L^-T L^-1 (Golub & Van Loan, Matrix Computations, 4.2 and 3.1).
//
// The matrix is taken as the report's sums take it: entry r_ij of the lower
// triangle (i > j) for both r_ij and r_ji. The factorisation and the inverse
// are carried in long double (64-bit significand): the inverse's relative
// error is of the order of cond(R) * 1e-19, so for cond(R) up to about 1e3
// it is within an ulp of double when rounded.

#include <vector>

#include "core/types.h"
#include "stats/factorability/factorability_outcome.h"

namespace qalt {

// A square matrix, row-major: (i, j) is values[i * order + j].
struct ExtendedSquare {
  int order = 0;
  std::vector<Extended> values;

  explicit ExtendedSquare(int n = 0) : order(n), values(static_cast<std::size_t>(n) * n, 0) {}
  Extended& operator()(int i, int j) { return values[static_cast<std::size_t>(i) * order + j]; }
  Extended operator()(int i, int j) const { return values[static_cast<std::size_t>(i) * order + j]; }
};

// The symmetric matrix whose both triangles are m's lower triangle, after
// checking that m is non-empty, square and finite (upper triangle included).
Outcome<ExtendedSquare> SymmetricFromLower(const TReal2DArray& m);

// The same, and every diagonal entry within kDiagonalTolerance of 1.
Outcome<ExtendedSquare> CorrelationFromLower(const TReal2DArray& m);
inline constexpr double kDiagonalTolerance = 1e-9;

struct CholeskyFactor {
  ExtendedSquare lower;  // L, zero above the diagonal
  Extended logDeterminant = 0;
};

// Refuses (NotPositiveDefinite, with the variable and its pivot) when a
// pivot is not above order * epsilon(long double): such a matrix is singular
// within the rounding of the factorisation, as for two identical variables.
Outcome<CholeskyFactor> FactoriseCorrelation(const ExtendedSquare& r);

// R^-1 from R's factor: symmetric, both triangles filled.
ExtendedSquare InverseFromFactor(const CholeskyFactor& factor);

// The checked matrix, its inverse and ln det R, from one factorisation.
struct InvertedCorrelation {
  ExtendedSquare r;
  ExtendedSquare inverse;
  Extended logDeterminant = 0;
};

// Checks (CorrelationFromLower), factorises and inverts m in one call.
// Without `keepMatrix`, r is left empty (order 0), for a caller that reads
// m's own entries instead: a copy in extended precision is 268 MB at 4096
// variables.
Outcome<InvertedCorrelation> InvertCorrelation(const TReal2DArray& m, bool keepMatrix = true);

}  // namespace qalt
