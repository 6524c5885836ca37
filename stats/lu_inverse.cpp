// The kernel's rounding, which the bounds of inverse_bound.cpp rest on:
// dgetrf forms every entry of L and U as an inner product of the entries
// computed before it, in whatever order its blocking sums them, followed for
// L by a division or a multiplication by the pivot's rounded reciprocal; so
// PM = L U + E with |E| <= gamma(n + 1) |L||U|, the bound of the unblocked
// elimination with one rounding more. dtrsm forms each entry of a column of
// the solution the same way from the entries before it, so each column solves
// (T + dT) x = b with |dT| <= gamma(n + 1) |T|. Partial pivoting by the first
// largest magnitude of the column, as in the unblocked elimination.
#include "stats/lu_inverse.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);

namespace qalt::fast {
namespace {

// The serial build has no threads to start; the call says what the kernel's
// results are: one thread's, the same on every machine's count of cores. At
// the orders the engine takes, threads would cost more than they save.
void UseOneBlasThread() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// PM = L U in place; perm[k] is the row of M that became row k. False when a
// pivot is exactly zero.
bool FactoriseInPlace(std::vector<double>& a, int n, std::vector<int>& perm, int& sign) {
  std::vector<int> pivots(n);
  int info = 0;
  dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
  if (info != 0) return false;
  perm.resize(n);
  std::iota(perm.begin(), perm.end(), 0);
  sign = 1;
  for (int k = 0; k < n; ++k) {
    const int other = pivots[k] - 1;  // from Fortran's 1-based rows
    if (other != k) {
      std::swap(perm[k], perm[other]);
      sign = -sign;
    }
  }
  return true;
}

}  // namespace

std::optional<Inverse> FactoriseByLu(const TReal2DArray& m, int n) {
  UseOneBlasThread();
  const std::size_t N = n;
  Inverse f;
  f.n = n;
  f.lu.resize(N * N);
  for (std::size_t r = 0; r < N; ++r) {
    const double* row = m[r].data();
    for (std::size_t c = 0; c < N; ++c) f.lu[c * N + r] = row[c];
  }
  if (!FactoriseInPlace(f.lu, n, f.perm, f.detSign) || !AllFinite(f.lu)) return std::nullopt;

  f.rowSumL.assign(N, 1.0);
  f.colMaxU.assign(N, 0.0);
  f.smallestPivot = INFINITY;
  for (std::size_t l = 0; l < N; ++l) {
    const double* column = &f.lu[l * N];
    double largest = 0;
    for (std::size_t k = 0; k <= l; ++k) largest = std::max(largest, std::fabs(column[k]));
    f.colMaxU[l] = largest;
    for (std::size_t k = l + 1; k < N; ++k) f.rowSumL[k] += std::fabs(column[k]);
    const double pivot = column[l];
    if (pivot < 0) f.detSign = -f.detSign;
    f.log2AbsDet += std::log2(std::fabs(pivot));
    f.smallestPivot = std::min(f.smallestPivot, std::fabs(pivot));
  }
  f.lrMax = *std::max_element(f.rowSumL.begin(), f.rowSumL.end());
  f.ucMax = *std::max_element(f.colMaxU.begin(), f.colMaxU.end());
  return f;
}

bool Invert(Inverse& f) {
  const int n = f.n;
  const std::size_t N = n;
  // P, column by column: column c is e_k with perm[k] = c.
  f.x.assign(N * N, 0.0);
  for (int k = 0; k < n; ++k) f.x[static_cast<std::size_t>(f.perm[k]) * N + k] = 1;
  cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, n, n, 1.0, f.lu.data(), n,
              f.x.data(), n);
  cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, n, n, 1.0, f.lu.data(), n,
              f.x.data(), n);
  return AllFinite(f.x);
}

}  // namespace qalt::fast
