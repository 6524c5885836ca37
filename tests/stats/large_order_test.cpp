// Orders beyond a matrix file's, which tables and data reach: every value
// against a closed form or an independent extended-precision inverse, since
// no reference result exists there.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "report/number_format.h"
#include "stats/sweep/exact_engine.h"
#include "stats/sweep/pair_sweep.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/large_order_checks.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::ExpectKroneckerPartials;
using testing::ExtendedInverse;
using testing::RecordingConsumer;
using testing::Rendered;
using testing::StoreOf;

// r(i, j) = rho^|i - j|. Its inverse is tridiagonal, so p(i, j) is zero
// beyond the neighbours, rho / (1 + rho^2) for two inner neighbours and
// rho / sqrt(1 + rho^2) where one of them is the first or the last variable.
TReal2DArray FirstOrderAutoregressive(int order, double rho) {
  TReal2DArray m(order, std::vector<double>(order));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) m[i][j] = std::pow(rho, std::abs(i - j));
  }
  return m;
}

Extended AutoregressivePartial(int order, Extended rho, int i, int j) {
  if (i - j != 1) return 0;
  const bool atEnd = j == 0 || i == order - 1;
  return atEnd ? rho / std::sqrt(1 + rho * rho) : rho / (1 + rho * rho);
}

TEST(LargeOrder, AutoregressiveMatricesMatchTheirClosedForm) {
  constexpr Extended kRho = 0.6L;
  for (const int order : {300, 600}) {
    const MatrixStore store = StoreOf(FirstOrderAutoregressive(order, static_cast<double>(kRho)));
    for (const Engine engine : {Engine::Reference, Engine::Fast, Engine::Exact}) {
      RecordingConsumer consumer;
      PairSweep sweep(store, engine);
      sweep.Run(consumer);
      ASSERT_EQ(testing::Partials(consumer).size(), static_cast<std::size_t>(order) * (order - 1) / 2);
      Extended sumR = 0, sumP = 0;
      int wrong = 0;
      for (const auto& call : consumer.calls) {
        if (call.j < 0) continue;
        const Extended p = AutoregressivePartial(order, kRho, call.i, call.j);
        const Extended r = store.CorrMatrix[call.i][call.j];
        sumR += r * r, sumP += p * p;
        if (Rendered(call.p) != Rendered(p)) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << order;
      EXPECT_EQ(Rendered(sweep.Kmo()), Rendered(sumR / (sumR + sumP))) << order;
    }
  }
}

// rho / (1 + rho^2) = 0.4415 + 3e-14: the inner neighbours' partial
// correlations lie far closer to the boundary between 0.441 and 0.442 than
// the double inverse's bound reaches, so only the refined columns settle
// them, and the matrix as stored differs from the closed form by far less.
TEST(LargeOrder, ValuesNextToARoundingBoundaryAreSettledByRefinedColumns) {
  constexpr int kOrder = 300;
  const long double p = 0.4415L + 3e-14L;
  const double rho = static_cast<double>((1 - std::sqrt(1 - 4 * p * p)) / (2 * p));
  const MatrixStore store = StoreOf(FirstOrderAutoregressive(kOrder, rho));
  RecordingConsumer consumer;
  SweepProgress progress;
  ExactSweepStats stats;
  RunExactSweep(store, consumer, progress, nullptr, &stats);
  EXPECT_GT(stats.fromRefinedColumns, kOrder - 10);
  int inner = 0, wrong = 0;
  for (const auto& call : consumer.calls) {
    if (call.j < 0) continue;
    const Extended expected = AutoregressivePartial(kOrder, rho, call.i, call.j);
    if (Rendered(call.p) != Rendered(expected)) ++wrong;
    if (Rendered(call.p) == Rendered(0.442L) && call.j > 0 && call.i < kOrder - 1) ++inner;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(inner, kOrder - 3);
}

// Values that the extended inverse leaves within 1e-9 of a rounding boundary
// are not compared: its own error could decide them.
TEST(LargeOrder, ARandomMatrixMatchesAnExtendedInverse) {
  constexpr int kOrder = 300;
  const MatrixStore store = StoreOf(testing::RandomCorrelationMatrix(kOrder, 20240));
  const auto x = ExtendedInverse(store.CorrMatrix);
  RecordingConsumer consumer;
  PairSweep sweep(store);
  sweep.Run(consumer);
  ASSERT_EQ(testing::Partials(consumer).size(), static_cast<std::size_t>(kOrder) * (kOrder - 1) / 2);
  int compared = 0, wrong = 0;
  for (const auto& call : consumer.calls) {
    if (call.j < 0) continue;
    const Extended p = -x[call.j][call.i] / std::sqrt(x[call.i][call.i] * x[call.j][call.j]);
    if (Rendered(p - 1e-9L) != Rendered(p + 1e-9L)) continue;
    ++compared;
    if (Rendered(call.p) != Rendered(p)) ++wrong;
  }
  EXPECT_GT(compared, 44000);
  EXPECT_EQ(wrong, 0);
}

// A condition number of 10^7: the double inverse's bound from its factors
// leaves many pairs and the KMO value open, which then come from its
// observed residual and, the few still open, from refined columns; each
// value as from an extended inverse, whose error stays far below the
// distances to the boundaries checked.
TEST(LargeOrder, AnIllConditionedMatrixIsSettledByObservedResidualsAndRefinedColumns) {
  constexpr int kOrder = 300;
  const MatrixStore store = StoreOf(testing::Conditioned(kOrder, 1e7, 7));
  const auto x = ExtendedInverse(store.CorrMatrix);
  RecordingConsumer consumer;
  SweepProgress progress;
  ExactSweepStats stats;
  const std::optional<Extended> kmo = RunExactSweep(store, consumer, progress, nullptr, &stats);
  EXPECT_GT(stats.fromObservedResiduals, 1000);
  EXPECT_GT(stats.fromRefinedColumns, 0);
  Extended sumR = 0, sumP = 0;
  int compared = 0, wrong = 0;
  for (const auto& call : consumer.calls) {
    if (call.j < 0) continue;
    const Extended p = -x[call.j][call.i] / std::sqrt(x[call.i][call.i] * x[call.j][call.j]);
    const Extended r = store.CorrMatrix[call.i][call.j];
    sumR += r * r, sumP += p * p;
    if (Rendered(p - 1e-8L) != Rendered(p + 1e-8L)) continue;
    ++compared;
    if (Rendered(call.p) != Rendered(p)) ++wrong;
  }
  EXPECT_GT(compared, 44000);
  EXPECT_EQ(wrong, 0);
  ASSERT_TRUE(kmo);
  EXPECT_EQ(Rendered(*kmo), Rendered(sumR / (sumR + sumP)));
}

// 2048 variables of condition number about 800: the bound from the factors
// leaves open pairs in every column, more columns than refining them one by
// one would take in seconds; the inverse's observed residual settles them.
TEST(LargeOrder, AWellConditionedMatrixOf2048VariablesIsAnswered) {
  ExpectKroneckerPartials(testing::Conditioned(32, 28, 11), testing::Conditioned(64, 28, 12));
}

// Every r and p of the identity is exactly zero: the table, then the KMO
// quotient of two zero sums fails, as at every order.
TEST(LargeOrder, TheIdentityFailsAtTheKmoValue) {
  TReal2DArray identity(300, std::vector<double>(300, 0.0));
  for (int k = 0; k < 300; ++k) identity[k][k] = 1;
  const MatrixStore store = StoreOf(identity);
  RecordingConsumer consumer;
  PairSweep sweep(store);
  sweep.Run(consumer);
  EXPECT_EQ(testing::Partials(consumer).size(), 300u * 299 / 2);
  testing::ExpectInvalid([&] { sweep.Kmo(); });
}

// Rows proportional to each other: no bound on the double inverse, so the
// first pair cannot be settled, and the message says which and why.
TEST(LargeOrder, ASingularMatrixCannotBeSettled) {
  const MatrixStore store = StoreOf(TReal2DArray(300, std::vector<double>(300, 0.5)));
  RecordingConsumer consumer;
  PairSweep sweep(store);
  try {
    sweep.Run(consumer);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Unsettled);
    EXPECT_EQ(e.message(),
              "The partial correlation of variables 2 and 1 cannot be settled to three decimals");
    EXPECT_NE(e.cause().find("singular"), std::string::npos) << e.cause();
  }
  EXPECT_TRUE(consumer.calls.empty());
  EXPECT_EQ(sweep.FailedPair(), std::make_optional(std::pair(1, 0)));
}

}  // namespace
}  // namespace qalt
