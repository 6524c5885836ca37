// The kernel's rounding, which the bounds of inverse_bound.cpp rest on:
// the factorisation (dense_kernels.h) forms every entry of L and U as its
// entry of M less the inner product of the entries computed before it, for
// L divided by the pivot; so PM = L U + E with |E| <= gamma(n + 1) |L||U|,
// the bound of the unblocked elimination with one rounding more. Partial
// pivoting by the first largest magnitude of the column.
//
// The triangular solves split the triangle in two, solve one half, subtract
// its part from the other half's right-hand side by one matrix product and
// solve the other half. So each entry of a column of the solution is again
// its right-hand side less the inner product of its row of T with the
// entries computed before it, in a fixed order, then divided by the
// diagonal: each column solves (T + dT) x = b with |dT| <= gamma(n + 1) |T|,
// whatever the order of the sums. Every result is the same bits on every
// processor.
//
// L's solve takes the identity's columns (L Y = I), whose solution is lower
// triangular: zeros above the diagonal, which the substitution would give
// exactly (a zero right-hand side less a sum of zeros), are set, not
// computed. Column c of X^ is then column k of U^-1 Y with perm[k] = c, the
// solve of L U x = P e_c; the columns are moved there at the end.
#include "stats/inverse/lu_inverse.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "stats/support/dense_kernels.h"

namespace qalt::fast {
namespace {

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// PM = L U in place; perm[k] is the row of M that became row k. False when a
// pivot is exactly zero.
bool FactoriseInPlace(std::vector<double>& a, int n, std::vector<int>& perm, int& sign) {
  std::vector<int> pivots(n);
  if (!dense::FactoriseLu(n, a.data(), n, pivots.data())) return false;
  perm.resize(n);
  std::iota(perm.begin(), perm.end(), 0);
  sign = 1;
  for (int k = 0; k < n; ++k) {
    if (pivots[k] != k) {
      std::swap(perm[k], perm[pivots[k]]);
      sign = -sign;
    }
  }
  return true;
}

// Up to this order a triangle is solved without a product.
constexpr int kSmallestSplit = 8;

// Where a triangle of order n is split: its middle, from 32 on a multiple
// of 8 near it.
int SplitOf(int n) { return n < 32 ? n / 2 : (n / 2 + 7) / 8 * 8; }

// L Y = I for the unit lower triangle t, with y holding I (n x n, leading
// dimension ly) and left lower triangular: the first half's columns solve
// with the first half of L, then with the second half from the product's
// remainder; the second half's columns solve with the second half alone.
void SolveLowerForIdentity(const double* t, int lt, double* y, int ly, int n) {
  if (n <= kSmallestSplit) {
    dense::SolveUnitLower(n, n, t, lt, y, ly);
    return;
  }
  const int h = SplitOf(n);
  SolveLowerForIdentity(t, lt, y, ly, h);
  // The lower left block of I is zero: its right-hand side is the product alone.
  dense::SubtractProduct(n - h, h, h, t + h, lt, y, ly, y + h, ly);
  dense::SolveUnitLower(n - h, h, t + static_cast<std::size_t>(h) * lt + h, lt, y + h, ly);
  SolveLowerForIdentity(t + static_cast<std::size_t>(h) * lt + h, lt,
                        y + static_cast<std::size_t>(h) * ly + h, ly, n - h);
}

// Column k of the n x n matrix a becomes its column to[k], in place: each
// cycle of the permutation through one spare column.
void MoveColumns(std::vector<double>& a, int n, const std::vector<int>& to) {
  const std::size_t N = n;
  std::vector<bool> placed(N);
  std::vector<double> spare(N);
  for (std::size_t start = 0; start < N; ++start) {
    if (placed[start]) continue;
    // Column start goes to to[start], whose column goes on, until the cycle
    // comes back to start.
    std::copy_n(&a[start * N], N, spare.data());
    std::size_t k = start;
    while (true) {
      placed[k] = true;
      const std::size_t next = to[k];
      if (next == start) break;
      std::swap_ranges(spare.begin(), spare.end(), &a[next * N]);
      k = next;
    }
    std::copy_n(spare.data(), N, &a[start * N]);
  }
}

}  // namespace

std::optional<Inverse> FactoriseByLu(const TReal2DArray& m, int n) {
  const std::size_t N = n;
  Inverse f;
  f.n = n;
  f.lu.resize(N * N);
  // Column-major, eight rows at a time: a cache line of each column per pass.
  for (std::size_t r0 = 0; r0 < N; r0 += 8) {
    const std::size_t r1 = std::min(N, r0 + 8);
    for (std::size_t c = 0; c < N; ++c) {
      for (std::size_t r = r0; r < r1; ++r) f.lu[c * N + r] = m[r][c];
    }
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
  f.x.assign(N * N, 0.0);
  for (std::size_t k = 0; k < N; ++k) f.x[k * N + k] = 1;
  SolveLowerForIdentity(f.lu.data(), n, f.x.data(), n, n);
  dense::SolveUpper(n, n, f.lu.data(), n, f.x.data(), n);
  MoveColumns(f.x, n, f.perm);
  return AllFinite(f.x);
}

}  // namespace qalt::fast
