#include "stats/lu_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace qalt::fast {
namespace {

// y[0 .. count) -= a * x[0 .. count), four lanes at a time. Each entry sees
// the same two roundings as the scalar loop; the lanes only let the compiler
// use the vector unit at any optimisation level.
void SubtractMultiple(double* __restrict y, const double* __restrict x, double a, int count) {
  using Lanes = double __attribute__((vector_size(32)));
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    Lanes xs, ys;
    std::memcpy(&xs, x + k, sizeof xs);
    std::memcpy(&ys, y + k, sizeof ys);
    ys -= a * xs;
    std::memcpy(y + k, &ys, sizeof ys);
  }
  for (; k < count; ++k) y[k] -= a * x[k];
}

// PM = L U in place (L's unit diagonal implied); perm[k] is the row of M
// that became row k. False when a pivot is zero.
bool FactoriseInPlace(std::vector<double>& a, int n, std::vector<int>& perm, int& sign) {
  const std::size_t N = n;
  perm.resize(n);
  std::iota(perm.begin(), perm.end(), 0);
  sign = 1;
  for (int k = 0; k < n; ++k) {
    int pivotRow = k;
    double largest = std::fabs(a[k * N + k]);
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(a[i * N + k]) > largest) {
        largest = std::fabs(a[i * N + k]);
        pivotRow = i;
      }
    }
    if (!(largest > 0)) return false;
    if (pivotRow != k) {
      std::swap_ranges(a.begin() + k * N, a.begin() + (k + 1) * N, a.begin() + pivotRow * N);
      std::swap(perm[k], perm[pivotRow]);
      sign = -sign;
    }
    const double* __restrict pivotRowData = &a[k * N];
    const double pivot = pivotRowData[k];
    for (int i = k + 1; i < n; ++i) {
      double* __restrict row = &a[i * N];
      const double l = row[k] / pivot;  // |l| <= 1 exactly
      row[k] = l;
      if (l != 0) SubtractMultiple(row + k + 1, pivotRowData + k + 1, l, n - k - 1);
    }
  }
  return true;
}

// X^ = U^-1 L^-1 P from the factors: column k of L^-1 by forward
// substitution on e_k (zero above row k), then back substitution, row-wise
// for all columns at once; each column sees the operations of its own solve.
std::vector<double> InvertFactors(const std::vector<double>& a, int n, const std::vector<int>& perm) {
  const std::size_t N = n;
  std::vector<double> y(N * N, 0.0);
  for (int i = 0; i < n; ++i) {
    double* __restrict yi = &y[i * N];
    yi[i] = 1;
    for (int m = 0; m < i; ++m) {
      const double l = a[i * N + m];
      if (l != 0) SubtractMultiple(yi, &y[m * N], l, m + 1);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double* __restrict yi = &y[i * N];
    for (int m = i + 1; m < n; ++m) {
      const double u = a[i * N + m];
      if (u != 0) SubtractMultiple(yi, &y[m * N], u, n);
    }
    const double pivot = a[i * N + i];
    for (int j = 0; j < n; ++j) yi[j] /= pivot;
  }
  // M^-1 = (U^-1 L^-1) P: column k moves to column perm[k].
  std::vector<double> x(N * N);
  for (std::size_t r = 0; r < N; ++r) {
    for (int k = 0; k < n; ++k) x[r * N + perm[k]] = y[r * N + k];
  }
  return x;
}

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

std::optional<Inverse> FactoriseByLu(const TReal2DArray& m, int n) {
  const std::size_t N = n;
  Inverse f;
  f.n = n;
  f.lu.resize(N * N);
  for (std::size_t r = 0; r < N; ++r) std::copy_n(m[r].begin(), N, f.lu.begin() + r * N);
  if (!FactoriseInPlace(f.lu, n, f.perm, f.detSign) || !AllFinite(f.lu)) return std::nullopt;

  f.rowSumL.assign(N, 1.0);
  f.colMaxU.assign(N, 0.0);
  f.smallestPivot = INFINITY;
  for (std::size_t k = 0; k < N; ++k) {
    for (std::size_t l = 0; l < N; ++l) {
      const double v = std::fabs(f.lu[k * N + l]);
      if (l < k) {
        f.rowSumL[k] += v;
      } else {
        f.colMaxU[l] = std::max(f.colMaxU[l], v);
      }
    }
    const double pivot = f.lu[k * N + k];
    if (pivot < 0) f.detSign = -f.detSign;
    f.log2AbsDet += std::log2(std::fabs(pivot));
    f.smallestPivot = std::min(f.smallestPivot, std::fabs(pivot));
  }
  f.lrMax = *std::max_element(f.rowSumL.begin(), f.rowSumL.end());
  f.ucMax = *std::max_element(f.colMaxU.begin(), f.colMaxU.end());
  return f;
}

bool Invert(Inverse& f) {
  f.x = InvertFactors(f.lu, f.n, f.perm);
  return AllFinite(f.x);
}

}  // namespace qalt::fast
