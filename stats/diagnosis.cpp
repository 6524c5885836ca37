#include "stats/diagnosis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "linalg.h"

#include "core/error.h"

// LAPACK's Cholesky factorisation with diagonal pivoting, from the serial
// OpenBLAS that the fast engine links.
extern "C" void dpstrf_(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank,
                        const double* tol, double* work, int* info, std::size_t uploLength);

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
  if (!factorsFinite) return;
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

namespace {

// Pivots of the pivoted factorisation below this share of the largest
// diagonal entry send the matrix to the full diagnosis.
constexpr double kSurePivotShare = 1e-6;

bool EntriesFiniteWithinUnitRange(const TReal2DArray& m, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!(std::fabs(m[i][j]) <= 1)) return false;  // NaN fails too
    }
  }
  return true;
}

}  // namespace

// The same test by LAPACK's blocked factorisation (dpstrf), for the orders
// of tables beyond a matrix file's, where the loop below would take seconds.
bool SurelyPositiveByLapack(const TReal2DArray& m, int n) {
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> a(size * size);
  double largestDiagonal = 0;
  for (std::size_t j = 0; j < size; ++j) {
    for (std::size_t i = j; i < size; ++i) a[j * size + i] = (m[i][j] + m[j][i]) / 2;  // column-major
    largestDiagonal = std::max(largestDiagonal, a[j * size + j]);
  }
  if (!(largestDiagonal > 0)) return false;
  std::vector<int> pivots(size);
  std::vector<double> work(2 * size);
  int rank = 0, info = 0;
  const char lower = 'L';
  const double floor = kSurePivotShare * largestDiagonal;
  dpstrf_(&lower, &n, a.data(), &n, pivots.data(), &rank, &floor, work.data(), &info, 1);
  return info == 0 && rank == n;
}

bool SurelyProperCorrelationMatrix(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (n <= 0 || !HoldsSquareMatrix(store)) return false;
  const TReal2DArray& m = store.CorrMatrix;
  if (!EntriesFiniteWithinUnitRange(m, n)) return false;
  if (n > kMaxMatrixOrder) return SurelyPositiveByLapack(m, n);
  // The symmetric part, row-major; the factorisation overwrites its lower
  // triangle with the Schur complements as it goes.
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> a(size * size);
  double largestDiagonal = 0;
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j <= i; ++j) a[i * size + j] = (m[i][j] + m[j][i]) / 2;
    largestDiagonal = std::max(largestDiagonal, a[i * size + i]);
  }
  const double floor = kSurePivotShare * largestDiagonal;
  std::vector<std::size_t> order(size);
  for (std::size_t k = 0; k < size; ++k) order[k] = k;
  const auto at = [&](std::size_t i, std::size_t j) -> double& {
    return i >= j ? a[i * size + j] : a[j * size + i];
  };
  for (std::size_t k = 0; k < size; ++k) {
    std::size_t best = k;
    for (std::size_t t = k + 1; t < size; ++t) {
      if (at(order[t], order[t]) > at(order[best], order[best])) best = t;
    }
    std::swap(order[k], order[best]);
    const std::size_t p = order[k];
    const double pivot = at(p, p);
    if (!(pivot >= floor) || pivot <= 0) return false;
    const double root = std::sqrt(pivot);
    for (std::size_t t = k + 1; t < size; ++t) at(order[t], p) /= root;
    for (std::size_t t = k + 1; t < size; ++t) {
      const double lt = at(order[t], p);
      for (std::size_t u = k + 1; u <= t; ++u) at(order[t], order[u]) -= lt * at(order[u], p);
    }
  }
  return true;
}

}  // namespace qalt
