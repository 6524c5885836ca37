#pragma once
// Checks of the orders beyond a matrix file's: an independent inverse in
// extended precision, and matrices of any order whose partial correlations
// follow from those of two small ones.

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report/number_format.h"
#include "stats/sweep/exact_engine.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {

inline std::string Rendered(Extended x) { return FormatFixed3(x, 6, "."); }

// Gauss-Jordan elimination with partial pivoting in extended precision.
inline std::vector<std::vector<Extended>> ExtendedInverse(const TReal2DArray& m) {
  const int n = static_cast<int>(m.size());
  std::vector<std::vector<Extended>> a(n, std::vector<Extended>(2 * n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = m[i][j];
    a[i][n + i] = 1;
  }
  for (int k = 0; k < n; ++k) {
    int best = k;
    for (int r = k + 1; r < n; ++r) {
      if (std::fabs(a[r][k]) > std::fabs(a[best][k])) best = r;
    }
    std::swap(a[k], a[best]);
    const Extended pivot = a[k][k];
    for (Extended& v : a[k]) v /= pivot;
    for (int r = 0; r < n; ++r) {
      if (r == k || a[r][k] == 0) continue;
      const Extended f = a[r][k];
      for (int c = k; c < 2 * n; ++c) a[r][c] -= f * a[k][c];
    }
  }
  for (auto& row : a) row.erase(row.begin(), row.begin() + n);
  return a;
}

// A (x) B for correlation matrices A and B: a correlation matrix whose
// inverse is A^-1 (x) B^-1, so that each partial correlation is one of A's
// or B's, or minus their product; formed in O(N^2) at any order.
inline TReal2DArray KroneckerProduct(const TReal2DArray& a, const TReal2DArray& b) {
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  TReal2DArray m(na * nb, std::vector<double>(na * nb));
  for (int i = 0; i < na * nb; ++i) {
    for (int j = 0; j < na * nb; ++j) m[i][j] = a[i / nb][j / nb] * b[i % nb][j % nb];
  }
  return m;
}

// p(i, j) of a matrix from its extended inverse.
inline std::vector<std::vector<Extended>> PartialsOf(const TReal2DArray& m) {
  const auto x = ExtendedInverse(m);
  const int n = static_cast<int>(m.size());
  std::vector<std::vector<Extended>> p(n, std::vector<Extended>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i != j) p[i][j] = -x[j][i] / std::sqrt(x[i][i] * x[j][j]);
    }
  }
  return p;
}

// Each value of A (x) B against the partial correlations of A and B: p of
// variables (a, b) and (c, d) is pB(b, d) where a = c, pA(a, c) where b = d,
// else -pA(a, c) pB(b, d). Values within 1e-9 of a rounding boundary are not
// compared: the stored matrix's rounding could decide them.
inline void ExpectKroneckerPartials(const TReal2DArray& a, const TReal2DArray& b) {
  const int nb = static_cast<int>(b.size());
  const MatrixStore store = StoreOf(KroneckerProduct(a, b));
  const auto pa = PartialsOf(a), pb = PartialsOf(b);
  RecordingConsumer consumer;
  SweepProgress progress;
  ExactSweepStats stats;
  const std::optional<Extended> kmo = RunExactSweep(store, consumer, progress, nullptr, &stats);
  const int n = store.MatrixOrder;
  ASSERT_EQ(testing::Partials(consumer).size(), static_cast<std::size_t>(n) * (n - 1) / 2);
  int wrong = 0;
  for (const auto& call : consumer.calls) {
    if (call.j < 0) continue;
    const int ia = call.i / nb, ib = call.i % nb, ja = call.j / nb, jb = call.j % nb;
    const Extended p = ia == ja ? pb[ib][jb] : ib == jb ? pa[ia][ja] : -pa[ia][ja] * pb[ib][jb];
    if (Rendered(p - 1e-9L) != Rendered(p + 1e-9L)) continue;
    if (Rendered(call.p) != Rendered(p)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(kmo);
}

}  // namespace qalt::testing
