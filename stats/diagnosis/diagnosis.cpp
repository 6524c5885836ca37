#include "stats/diagnosis/diagnosis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "core/error.h"
#include "stats/diagnosis/diagnosis_factors.h"
#include "stats/support/dense_kernels.h"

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
// doubles) scaled by 2^-exponent, so that tolerances can be absolute. The
// product by the power of two is exact, as ldexp is: a half-sum of doubles is
// 0 or at least 2^-1075 and at most 2^exponent, so the product lies between
// 2^-2100 and 1, far inside extended's range.
ExtendedMatrix ScaledSymmetricPart(const Matrix& m, int n, int exponent) {
  const Extended scale = std::ldexp(1.0L, -exponent);
  ExtendedMatrix s(n, std::vector<Extended>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      s[i][j] = (static_cast<Extended>(m[i][j]) + static_cast<Extended>(m[j][i])) / 2 * scale;
    }
  }
  return s;
}

// Whether the eigensolver's smallest eigenvalue of `s` would be zero within
// rounding (at most RankTolerance(n) in magnitude), so that it need not run:
// the bounds put the exact one within an eighth of the tolerance, and the
// solver (Householder tridiagonalisation and QR iteration in extended
// precision, backward stable) finds it within p(n) 2^-64 ||s||_2 of that,
// p(n) a modest multiple of n and ||s||_2 <= n: at n = 256 within 4e-15
// times that multiple, against the 2e-13 left of the tolerance. A
// semidefinite matrix of lower rank, the case that needs the speed, has its
// eigenvalue bounded within about 4e-15 at n = 256, against 3e-14 allowed.
bool SurelyZeroWithinRounding(const EigenvalueBounds& bounds, int n) {
  const Extended margin = RankTolerance(n) / 8;
  return bounds.lower >= -margin && bounds.upper <= margin;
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
  const PivotedFactor factor = FactoriseWithPivoting(s);
  const std::optional<Extended> smallest =
      SurelyZeroWithinRounding(SmallestEigenvalueBounds(factor), n) ? Extended{0} : SmallestEigenvalue(s);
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
  if (!d.indefinite) d.dependencies = FindDependencies(factor);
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

}  // namespace

int MatrixDiagnosis::DigitsLost() const {
  constexpr int kDoubleDigits = 16;
  if (determinantSign == 0 || !condition) return kDoubleDigits;
  const int lost = static_cast<int>(std::floor(std::log10(*condition)));
  return std::clamp(lost, 0, kDoubleDigits);
}

MatrixDiagnosis DiagnoseMatrix(const MatrixStore& store, DiagnosisScope scope) {
  MatrixDiagnosis d;
  d.scope = scope;
  d.order = store.MatrixOrder;
  const int n = d.order;
  if (n <= 0) return d;
  const Matrix& m = store.CorrMatrix;
  FindAsymmetry(m, n, d);
  FindEntryProblems(m, n, d);
  if (scope == DiagnosisScope::Warnings && SurelyProperCorrelationMatrix(store)) {
    // The screen proves the smallest eigenvalue far above zero: no pair is
    // perfectly correlated, no variable a combination of others, nothing is
    // indefinite. The structure's search, an extended-precision eigensolver
    // of N^3 operations, would find nothing.
    d.structure = StructureStatus::Complete;
    return d;
  }
  if (scope == DiagnosisScope::Determinant) {
    if (d.Finite()) FactoriseAndInvert(m, n, LargestBinaryExponent(m, n), d);
    return d;
  }
  if (scope == DiagnosisScope::Everything) FactoriseSymmetricPart(m, n, d);
  FindStructure(m, n, LargestBinaryExponent(m, n), d);
  if (scope != DiagnosisScope::Everything) return d;
  // The factorisation library rejects non-finite entries (as a failure that
  // would read as a shortage of memory), and they have no determinant.
  if (!d.Finite()) return d;
  FactoriseAndInvert(m, n, LargestBinaryExponent(m, n), d);
  return d;
}

namespace {

// The share of the largest magnitude that the screen proves the smallest
// eigenvalue to reach.
constexpr double kSureEigenvalueShare = 1e-6;

bool EntriesFiniteWithinUnitRange(const TReal2DArray& m, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!(std::fabs(m[i][j]) <= 1)) return false;  // NaN fails too
    }
  }
  return true;
}

double LargestMagnitude(const TReal2DArray& m, int n) {
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(m[i][j]));
  }
  return largest;
}

// The shift c of the proof below, rounded up: every term is positive, so the
// few roundings of this sum and these products stay within the last factor.
double ProvingShift(int n, double largest) {
  constexpr double u = DBL_EPSILON / 2;
  const double order = n;
  const double gamma = (order + 2) * u / (1 - (order + 2) * u);
  const double underflow = std::ldexp(1.0, -1000);
  const double sum =
      kSureEigenvalueShare * largest + gamma / (1 - gamma) * order * largest + u * (order + 1) * largest;
  return (sum + underflow) / (1 - u) * (1 + 16 * u);
}

// Whether every entry of the factor (column-major, lower triangle) is finite.
bool LowerTriangleFinite(const std::vector<double>& a, std::size_t size) {
  for (std::size_t j = 0; j < size; ++j) {
    for (std::size_t i = j; i < size; ++i) {
      if (!std::isfinite(a[j * size + i])) return false;
    }
  }
  return true;
}

}  // namespace

// The proof that lambda_min(S) >= kSureEigenvalueShare * L for the symmetric
// part S = (M + M^T) / 2 and L = max |m_ij| > 0, from one Cholesky
// factorisation in double of S shifted down by c (ProvingShift); u = 2^-53,
// gamma = (n + 2) u / (1 - (n + 2) u).
//  1. S~ = fl(S) (the halving is exact, the sum rounds once): |S~ - S| <= u |S|
//     entrywise, so ||S~ - S||_2 <= u n L.
//  2. A = fl(S~ - c I) changes the diagonal only, each entry by at most
//     u (L + c) beyond the shift.
//  3. A factorisation that completes with finite factors gives R with
//     R^T R = A + dA, |dA| <= gamma |R^T| |R|, whatever the order of the sums
//     (blocked, with or without fused multiply-adds), whether a pivot's
//     reciprocal multiplies or the pivot divides (Demmel; Higham, Accuracy and
//     Stability of Numerical Algorithms, Theorem 10.3, with n + 1 there: one
//     more rounding for the reciprocal). By Cauchy-Schwarz (|R^T| |R|)_ij <=
//     ||r_i|| ||r_j|| with ||r_i||^2 = a_ii + da_ii <= a_ii / (1 - gamma), so
//     ||dA||_2 <= gamma / (1 - gamma) tr A <= gamma / (1 - gamma) n L.
//  4. Underflow adds at most (n + 3) 2^-1074 to an entry of dA, below 2^-1000
//     in norm for any order a matrix in memory can have.
//  5. S = R^T R - dA + (S~ - c I - A) + c I + (S - S~), and R^T R is positive
//     semidefinite: lambda_min(S) >= c (1 - u) - gamma / (1 - gamma) n L
//     - u (n + 1) L - 2^-1000 >= kSureEigenvalueShare * L by the choice of c.
// That is what the diagnosis needs to find nothing: it scales M by 2^-e with
// L in [2^(e - 1), 2^e), so its S has lambda_min >= 5e-7, far above its rank
// tolerance (4 n 2^-52 for n >= 4), which every exact residual variance of
// its pivoted factorisation is at least; every 2 x 2 block has a determinant
// >= lambda_min sqrt(s_ii s_jj), far above 16 2^-52 s_ii s_jj; and its
// eigensolver, backward stable in extended precision, finds the smallest
// eigenvalue far above zero. The factorisation (dense_kernels.h, the same
// bits on every processor) costs N^3 / 3 operations.
bool SurelyProperCorrelationMatrix(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (n <= 0 || !HoldsSquareMatrix(store)) return false;
  const TReal2DArray& m = store.CorrMatrix;
  if (!EntriesFiniteWithinUnitRange(m, n)) return false;
  const double largest = LargestMagnitude(m, n);
  if (!(largest > 0)) return false;
  const double shift = ProvingShift(n, largest);
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> a(size * size);  // column-major; the lower triangle is read
  for (std::size_t j = 0; j < size; ++j) {
    for (std::size_t i = j; i < size; ++i) a[j * size + i] = (m[i][j] + m[j][i]) / 2;
    a[j * size + j] -= shift;
  }
  return dense::FactoriseCholesky(n, a.data(), n) && LowerTriangleFinite(a, size);
}

}  // namespace qalt
