#pragma once
// The plain loops that the dense kernels must match bit for bit: the
// unblocked elimination and Cholesky factorisation, column-major, each entry
// updated in place in rising order of the eliminated column.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace qalt::testing {

inline std::size_t ColumnMajor(int r, int c, int ld) { return static_cast<std::size_t>(c) * ld + r; }

// P A = L U by partial pivoting on the first largest magnitude; false at a
// zero pivot.
inline bool PlainLu(int n, std::vector<double>& a, std::vector<int>& pivots) {
  const auto at = [n](int r, int c) { return ColumnMajor(r, c, n); };
  for (int k = 0; k < n; ++k) {
    int best = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(a[at(i, k)]) > std::fabs(a[at(best, k)])) best = i;
    }
    pivots[k] = best;
    if (a[at(best, k)] == 0) return false;
    for (int c = 0; c < n; ++c) std::swap(a[at(k, c)], a[at(best, c)]);
    for (int i = k + 1; i < n; ++i) a[at(i, k)] /= a[at(k, k)];
    for (int c = k + 1; c < n; ++c) {
      for (int i = k + 1; i < n; ++i) a[at(i, c)] -= a[at(i, k)] * a[at(k, c)];
    }
  }
  return true;
}

// A = L L^T in the lower triangle; false at a pivot not positive.
inline bool PlainCholesky(int n, std::vector<double>& a) {
  const auto at = [n](int r, int c) { return ColumnMajor(r, c, n); };
  for (int k = 0; k < n; ++k) {
    if (!(a[at(k, k)] > 0)) return false;
    a[at(k, k)] = std::sqrt(a[at(k, k)]);
    for (int i = k + 1; i < n; ++i) a[at(i, k)] /= a[at(k, k)];
    for (int c = k + 1; c < n; ++c) {
      for (int i = c; i < n; ++i) a[at(i, c)] -= a[at(i, k)] * a[at(c, k)];
    }
  }
  return true;
}

}  // namespace qalt::testing
