#include "stats/diagnosis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "linalg.h"

#include "core/error.h"

namespace qalt {

namespace {

using Matrix = TReal2DArray;

void FindAsymmetry(const Matrix& m, int n, MatrixDiagnosis& d) {
  for (int i = 1; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const Extended difference = std::fabs(static_cast<Extended>(m[i][j]) - static_cast<Extended>(m[j][i]));
      if (difference == 0) continue;
      ++d.asymmetricPairs;
      if (!d.largestAsymmetry || difference > d.largestAsymmetry->difference) {
        d.largestAsymmetry = Asymmetry{{i, j, m[i][j]}, {j, i, m[j][i]}, difference};
      }
    }
  }
}

void FindEntryProblems(const Matrix& m, int n, MatrixDiagnosis& d) {
  for (int i = 0; i < n; ++i) {
    if (m[i][i] != 1) d.diagonalNotOne.push_back({i, i, m[i][i]});
    for (int j = 0; j < n; ++j) {
      if (std::fabs(m[i][j]) > 1) d.outsideUnitRange.push_back({i, j, m[i][j]});
      if (!std::isfinite(m[i][j])) d.notFinite.push_back({i, j, m[i][j]});
    }
  }
}

// The symmetric part in extended precision (which holds the sum of any two
// doubles) scaled by 2^-exponent, so that tolerances can be absolute.
ExtendedMatrix ScaledSymmetricPart(const Matrix& m, int n, int exponent) {
  ExtendedMatrix s(n, std::vector<Extended>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      s[i][j] = std::ldexp((static_cast<Extended>(m[i][j]) + static_cast<Extended>(m[j][i])) / 2, -exponent);
    }
  }
  return s;
}

// The variables behind singularity and indefiniteness. Non-finite entries
// leave nothing to factorise; every other input is finite after scaling, so
// each step ends in a fixed number of operations.
void FindStructure(const Matrix& m, int n, int exponent, MatrixDiagnosis& d) {
  if (!d.notFinite.empty()) {
    d.structure = StructureStatus::NotFinite;
    return;
  }
  const ExtendedMatrix s = ScaledSymmetricPart(m, n, exponent);
  d.perfectPairs = FindPerfectPairs(m, s);
  const std::optional<Extended> smallest = SmallestEigenvalue(s);
  d.structure = smallest ? StructureStatus::Complete : StructureStatus::NotConverged;
  // Within rounding of zero it is zero: the digits of rounding noise mean nothing.
  if (smallest) {
    d.smallestEigenvalue = std::fabs(*smallest) <= RankTolerance(n) ? 0 : std::ldexp(*smallest, exponent);
  }
  if (!smallest || *smallest < -RankTolerance(n)) {
    d.breakingMinor = SmallestBreakingMinor(s);
    if (d.breakingMinor) {
      const int size = static_cast<int>(d.breakingMinor->variables.size());
      d.breakingMinor->determinant = std::ldexp(d.breakingMinor->determinant, exponent * size);
    }
  }
  d.indefinite = smallest ? *smallest < -RankTolerance(n) : d.breakingMinor.has_value();
  // Dependencies say "this variable is that combination": of an indefinite
  // matrix no variables are, so only a semidefinite one is searched.
  if (!d.indefinite) d.dependencies = FindDependencies(s);
}

// Cholesky of S = (M + M^T) / 2, which for a symmetric M is M itself: x'Mx
// = x'Sx, so S decides positive definiteness either way.
void FactoriseSymmetricPart(const Matrix& m, int n, MatrixDiagnosis& d) {
  std::vector<std::vector<Extended>> l(n, std::vector<Extended>(n, 0));
  const auto s = [&](int i, int j) {
    return (static_cast<Extended>(m[i][j]) + static_cast<Extended>(m[j][i])) / 2;
  };
  for (int k = 0; k < n; ++k) {
    Extended pivot = s(k, k);
    for (int t = 0; t < k; ++t) pivot -= l[k][t] * l[k][t];
    if (!(pivot > 0)) {
      d.choleskyFailsAt = k;
      d.choleskyPivot = pivot;
      return;
    }
    l[k][k] = std::sqrt(pivot);
    for (int i = k + 1; i < n; ++i) {
      Extended sum = s(i, k);
      for (int t = 0; t < k; ++t) sum -= l[i][t] * l[k][t];
      l[i][k] = sum / l[k][k];
    }
  }
}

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

// The power of two nearest above the largest magnitude: 2^e with every
// |entry| < 2^e, or e = 0 for a zero matrix.
int LargestBinaryExponent(const Matrix& m, int n) {
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(m[i][j]));
  }
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent;
}

// The matrix scaled by 2^-e so that its largest entry lies in [1/2, 1):
// entries near the top of the double range would overflow the factors and
// the norms, subnormal ones the library's own rescaling. A power of two
// changes no digit (bar entries driven below the normal range), leaves the
// condition number as it is, and multiplies the determinant by 2^(-e n).
void FactoriseAndInvert(const Matrix& m, int n, MatrixDiagnosis& d) {
  const int exponent = LargestBinaryExponent(m, n);
  alglib::real_2d_array a;
  a.setlength(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = std::ldexp(m[i][j], -exponent);
  }
  const double norm = OneNorm(a, n);
  alglib::integer_1d_array pivots;
  alglib::rmatrixlu(a, n, n, pivots);
  DeterminantFromFactors(a, pivots, n, d);
  if (d.determinantSign == 0) return;
  const long long scale = static_cast<long long>(exponent) * n;
  d.log10Determinant += static_cast<Extended>(scale) * std::log10(2.0L);
  d.determinant = std::ldexp(d.determinant, static_cast<int>(scale));
  alglib::ae_int_t info = 0;
  alglib::matinvreport report;
  alglib::rmatrixluinverse(a, pivots, n, info, report);
  const double condition = norm * OneNorm(a, n);
  if (info > 0 && std::isfinite(condition)) d.condition = condition;
}

}  // namespace

int MatrixDiagnosis::DigitsLost() const {
  constexpr int kDoubleDigits = 16;
  if (determinantSign == 0 || !condition) return kDoubleDigits;
  const int lost = static_cast<int>(std::floor(std::log10(*condition)));
  return std::clamp(lost, 0, kDoubleDigits);
}

MatrixDiagnosis DiagnoseMatrix(const MatrixStore& store) {
  MatrixDiagnosis d;
  d.order = store.MatrixOrder;
  const int n = d.order;
  if (n <= 0) return d;
  const Matrix& m = store.CorrMatrix;
  FindAsymmetry(m, n, d);
  FindEntryProblems(m, n, d);
  FactoriseSymmetricPart(m, n, d);
  FindStructure(m, n, LargestBinaryExponent(m, n), d);
  // The factorisation library rejects non-finite entries (as a failure that
  // would read as a shortage of memory), and they have no determinant.
  if (!d.Finite()) return d;
  try {
    FactoriseAndInvert(m, n, d);
  } catch (const alglib::ap_error&) {
    // The arguments are valid by construction: only an allocation fails.
    throw OutOfMemoryError();
  }
  return d;
}

}  // namespace qalt
