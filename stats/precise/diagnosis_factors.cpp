// The determinant and the condition number of the diagnosis, from ALGLIB's
// LU factorisation and inverse.
#include "stats/diagnosis/diagnosis_factors.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "linalg.h"

#include "core/error.h"

namespace qalt {

namespace {

using Matrix = TReal2DArray;

double OneNorm(const alglib::real_2d_array& a, int n) {
  double norm = 0;
  for (int j = 0; j < n; ++j) {
    double column = 0;
    for (int i = 0; i < n; ++i) column += std::fabs(a[i][j]);
    norm = std::max(norm, column);
  }
  return norm;
}

// The determinant from U's diagonal and the row interchanges, both as a
// product and as a sum of logarithms (which neither overflows nor underflows).
void DeterminantFromFactors(const alglib::real_2d_array& lu, const alglib::integer_1d_array& pivots, int n,
                            MatrixDiagnosis& d) {
  for (int i = 0; i < n; ++i) {
    const double u = lu[i][i];
    if (u == 0) {
      d.determinantSign = 0;
      d.determinant = 0;
      return;
    }
    if ((u < 0) != (pivots[i] != i)) d.determinantSign = -d.determinantSign;
    d.log10Determinant += std::log10(std::fabs(static_cast<Extended>(u)));
    d.determinant *= std::fabs(u);
  }
  d.determinant *= d.determinantSign;
}

bool FactorsFinite(const alglib::real_2d_array& lu, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(lu[i][j])) return false;
    }
  }
  return true;
}

// The determinant by Gaussian elimination with partial pivoting in extended
// precision, dividing by each pivot, for a matrix whose double factors
// overflowed: the library multiplies by a pivot's reciprocal, which is
// infinite for a subnormal pivot, while every double is normal in extended.
void DeterminantInExtended(const alglib::real_2d_array& a, int n, MatrixDiagnosis& d) {
  ExtendedMatrix u(n, std::vector<Extended>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) u[i][j] = a[i][j];
  }
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(u[i][k]) > std::fabs(u[pivot][k])) pivot = i;
    }
    if (u[pivot][k] == 0) {
      d.determinantSign = 0;
      d.determinant = 0;
      return;
    }
    if (pivot != k) {
      std::swap(u[pivot], u[k]);
      d.determinantSign = -d.determinantSign;
    }
    if (u[k][k] < 0) d.determinantSign = -d.determinantSign;
    d.log10Determinant += std::log10(std::fabs(u[k][k]));
    d.determinant *= std::fabs(u[k][k]);
    for (int i = k + 1; i < n; ++i) {
      const Extended factor = u[i][k] / u[k][k];
      for (int j = k; j < n; ++j) u[i][j] -= factor * u[k][j];
    }
  }
  d.determinant *= d.determinantSign;
}

// The matrix scaled by 2^-e so that its largest entry lies in [1/2, 1):
// entries near the top of the double range would overflow the factors and
// the norms, subnormal ones the library's own rescaling. A power of two
// changes no digit (bar entries driven below the normal range), leaves the
// condition number as it is, and multiplies the determinant by 2^(-e n).
void ScaledFactoriseAndInvert(const Matrix& m, int n, int exponent, MatrixDiagnosis& d) {
  alglib::real_2d_array a;
  a.setlength(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = std::ldexp(m[i][j], -exponent);
  }
  const double norm = OneNorm(a, n);
  const alglib::real_2d_array scaled = a;
  alglib::integer_1d_array pivots;
  alglib::rmatrixlu(a, n, n, pivots);
  // Factors that overflowed leave no inverse: its condition number is then
  // beyond the double range, which "not computed" says.
  const bool factorsFinite = FactorsFinite(a, n);
  if (factorsFinite) {
    DeterminantFromFactors(a, pivots, n, d);
  } else {
    DeterminantInExtended(scaled, n, d);
  }
  if (d.determinantSign == 0) return;
  const long long scale = static_cast<long long>(exponent) * n;
  d.log10Determinant += static_cast<Extended>(scale) * std::log10(2.0L);
  d.determinant = std::ldexp(d.determinant, static_cast<int>(scale));
  // The inverse costs twice the factors, for the condition number alone.
  if (!factorsFinite || d.scope == DiagnosisScope::Determinant) return;
  alglib::ae_int_t info = 0;
  alglib::matinvreport report;
  alglib::rmatrixluinverse(a, pivots, n, info, report);
  const double condition = norm * OneNorm(a, n);
  if (info > 0 && std::isfinite(condition)) d.condition = condition;
}

}  // namespace

void FactoriseAndInvert(const Matrix& m, int n, int exponent, MatrixDiagnosis& d) {
  try {
    ScaledFactoriseAndInvert(m, n, exponent, d);
  } catch (const alglib::ap_error&) {
    // The arguments are valid by construction: only an allocation fails.
    throw OutOfMemoryError();
  }
}

}  // namespace qalt
