// The largest covered order: minors of order 255 and indices up to 255, on
// the first-order autoregressive matrix 0.5^|i-j|, whose partial
// correlations are known in closed form (its inverse is tridiagonal).
#include <cmath>

#include <gtest/gtest.h>

#include "stats/sweep/pair_sweep.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

constexpr int kOrder = kMaxMatrixOrder;
constexpr long double kRho = 0.5L;

// The inverse is proportional to the tridiagonal matrix with 1 at both ends
// of the diagonal, 1 + rho^2 inside it and -rho beside it.
long double DiagonalOfInverse(int k) { return k == 0 || k == kOrder - 1 ? 1 : 1 + kRho * kRho; }

long double ExactPartial(int i, int j) {
  if (i - j != 1) return 0;
  return kRho / std::sqrt(DiagonalOfInverse(i) * DiagonalOfInverse(j));
}

TEST(PairSweepOrder256, AutoregressiveMatrixInClosedForm) {
  TReal2DArray m(kOrder, std::vector<double>(kOrder));
  for (int i = 0; i < kOrder; ++i) {
    for (int j = 0; j < kOrder; ++j) m[i][j] = std::ldexp(1.0, -std::abs(i - j));
  }
  const MatrixStore store = StoreOf(m);
  RecordingConsumer consumer;
  PairSweep sweep(store, Engine::Reference);
  sweep.Run(consumer);
  ASSERT_EQ(CallIndices(consumer), ExpectedCalls(kOrder, kOrder, 0));

  long double sumP2 = 0;
  for (const auto& call : consumer.calls) {
    if (call.j < 0) continue;
    const long double exact = ExactPartial(call.i, call.j);
    EXPECT_NEAR(static_cast<double>(call.p), static_cast<double>(exact), 1e-12) << call.i << ", " << call.j;
    sumP2 += exact * exact;
  }
  // S_r = sum over k = 1 .. n-1 of (n - k) pairs at distance k, each 4^-k.
  long double sumR = 0;
  for (int k = 1; k < kOrder; ++k) sumR += (kOrder - k) * std::ldexp(1.0L, -2 * k);
  EXPECT_NEAR(static_cast<double>(sweep.SumR() / sumR), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(sweep.Kmo()), static_cast<double>(sumR / (sumR + sumP2)), 1e-12);
}

}  // namespace
}  // namespace qalt::testing
