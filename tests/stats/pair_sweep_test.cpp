// The pair sweep: values, order of the consumer's calls, and failures at the
// right pair with everything before them handed over.
#include "stats/sweep/pair_sweep.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "stats/engine/reference/reference_engine.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/sweep_order.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

constexpr unsigned kSerial = 1;

TReal2DArray Identity(int n) {
  TReal2DArray m(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) m[i][i] = 1.0;
  return m;
}

TReal2DArray Scaled(TReal2DArray m, double factor) {
  for (auto& row : m) {
    for (double& x : row) x *= factor;
  }
  return m;
}

// The first-order autoregressive correlation rho^|i-j|.
TReal2DArray Autoregressive(int n, double rho) {
  TReal2DArray m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i][j] = std::pow(rho, std::abs(i - j));
  }
  return m;
}

TEST(PairSweep, WorkedExample) {
  const MatrixStore store = StoreOf({{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}});
  const struct {
    int i, j;
    Extended cij, cii, cjj;
    double p6;  // to six decimals
  } pairs[] = {
      {1, 0, -0.5L, 0.96L, 0.75L, 0.589256},
      {2, 0, 0.1L, 0.64L, 0.75L, -0.144338},
      {2, 1, -0.38L, 0.64L, 0.96L, 0.484795},
  };
  RecordingConsumer consumer;
  PairSweep sweep(store, Engine::Reference);
  sweep.Run(consumer);
  ASSERT_EQ(CallIndices(consumer), ExpectedCalls(3, 3, 0));

  const std::vector<Extended> p = Partials(consumer);
  Extended sumAll = 0;
  for (std::size_t k = 0; k < std::size(pairs); ++k) {
    const auto& c = pairs[k];
    EXPECT_NEAR(static_cast<double>(Cofactor(store, c.i, c.j)), static_cast<double>(c.cij), 1e-15);
    EXPECT_NEAR(static_cast<double>(Cofactor(store, c.i, c.i)), static_cast<double>(c.cii), 1e-15);
    EXPECT_NEAR(static_cast<double>(Cofactor(store, c.j, c.j)), static_cast<double>(c.cjj), 1e-15);
    const Extended exactP = -c.cij / std::sqrt(c.cii * c.cjj);
    EXPECT_NEAR(static_cast<double>(p[k]), static_cast<double>(exactP), 1e-14);
    EXPECT_NEAR(static_cast<double>(p[k]), c.p6, 5e-7);
    const double r = store.CorrMatrix[c.i][c.j];
    sumAll += r * r + exactP * exactP;
  }
  EXPECT_NEAR(static_cast<double>(sweep.SumR()), 0.65, 1e-15);
  EXPECT_NEAR(static_cast<double>(sweep.SumAll()), static_cast<double>(sumAll), 1e-14);
  EXPECT_NEAR(static_cast<double>(sweep.SumAll()), 1.253082, 5e-7);
  EXPECT_NEAR(static_cast<double>(sweep.Kmo()), static_cast<double>(0.65L / sumAll), 1e-14);
  EXPECT_NEAR(static_cast<double>(sweep.Kmo()), 0.518721, 5e-7);
  EXPECT_FALSE(sweep.FailedPair());
}

// Integer matrices (symmetric or not) whose cofactors are known exactly:
// every p and both sums follow from them.
TEST(PairSweep, AgreesWithExactCofactors) {
  // clang-format off
  const IntMatrix matrices[] = {
      {{10, 6, 2}, {6, 10, 5}, {2, 5, 10}},
      {{9, 2, -1, 3}, {2, 8, 1, 0}, {-1, 1, 7, 2}, {3, 0, 2, 6}},
      {{9, 4, -1, 3}, {2, 8, 1, 0}, {-3, 1, 7, 2}, {1, 0, 5, 6}},  // asymmetric
      {{20, 1, 2, 3, 4}, {1, 18, -2, 0, 5}, {2, -2, 16, 1, 1}, {3, 0, 1, 15, -3},
       {4, 5, 1, -3, 22}},
  };
  // clang-format on
  for (const IntMatrix& m : matrices) {
    const int n = static_cast<int>(m.size());
    SCOPED_TRACE(n);
    const MatrixStore store = StoreOf(ToReal(m));
    RecordingConsumer consumer;
    PairSweep sweep(store, Engine::Reference);
    sweep.Run(consumer);
    ASSERT_EQ(CallIndices(consumer), ExpectedCalls(n, n, 0));
    Extended sumR = 0, sumAll = 0;
    for (const auto& call : consumer.calls) {
      if (call.j < 0) continue;
      const Extended product = static_cast<Extended>(ExactCofactor(m, call.i, call.i)) *
                               static_cast<Extended>(ExactCofactor(m, call.j, call.j));
      const Extended exactP = -ExactCofactor(m, call.i, call.j) / std::sqrt(product);
      EXPECT_NEAR(static_cast<double>(call.p), static_cast<double>(exactP), 1e-13)
          << call.i << ", " << call.j;
      const long long r = m[call.i][call.j];
      sumR += r * r;
      sumAll += r * r + exactP * exactP;
    }
    EXPECT_EQ(sweep.SumR(), sumR);
    EXPECT_NEAR(static_cast<double>(sweep.SumAll() / sumAll), 1.0, 1e-13);
  }
}

TEST(PairSweep, TwoVariablesGiveREachAndKmoOneHalfExactly) {
  for (const double r : {0.5, -0.3, 0.999, 0.0055908246027909017, 1.5, 1e-200, std::ldexp(1.0, -1060)}) {
    SCOPED_TRACE(r);
    const MatrixStore store = StoreOf({{1, r}, {r, 1}});
    RecordingConsumer consumer;
    PairSweep sweep(store);
    sweep.Run(consumer);
    ASSERT_EQ(CallIndices(consumer), ExpectedCalls(2, 2, 0));
    EXPECT_EQ(consumer.calls[0].p, r);
    EXPECT_EQ(sweep.Kmo(), 0.5L);
  }
}

TEST(PairSweep, AsymmetricPairTakesPFromAboveAndRFromBelow) {
  const MatrixStore store = StoreOf({{1, 0.3}, {0.7, 1}});
  RecordingConsumer consumer;
  PairSweep sweep(store);
  sweep.Run(consumer);
  const Extended p = 0.3, r = 0.7;  // the doubles, widened
  EXPECT_EQ(consumer.calls[0].p, p);
  EXPECT_EQ(sweep.SumR(), r * r);
  EXPECT_EQ(sweep.SumAll(), r * r + p * p);
  EXPECT_NEAR(static_cast<double>(sweep.Kmo()), 0.49 / 0.58, 1e-15);
  EXPECT_NEAR(static_cast<double>(sweep.Kmo()), 0.844828, 5e-7);
}

TEST(PairSweep, NegativeZeroAboveGivesNegativeZeroP) {
  const MatrixStore store = StoreOf({{1, -0.0}, {0.5, 1}});
  RecordingConsumer consumer;
  PairSweep sweep(store);
  sweep.Run(consumer);
  EXPECT_EQ(consumer.calls[0].p, 0);
  EXPECT_TRUE(std::signbit(consumer.calls[0].p));
  EXPECT_EQ(sweep.Kmo(), 1);
}

TEST(PairSweep, NoPairsThenKmoFails) {
  for (const TReal2DArray& rows : {TReal2DArray{}, TReal2DArray{{1}}}) {
    const MatrixStore store = StoreOf(rows);
    RecordingConsumer consumer;
    PairSweep sweep(store);
    sweep.Run(consumer);
    EXPECT_TRUE(consumer.calls.empty());
    EXPECT_FALSE(sweep.FailedPair());
    ExpectInvalid([&] { sweep.Kmo(); });
  }
}

TEST(PairSweep, IdentityWritesZerosThenKmoFails) {
  for (const int n : {2, 3, 6}) {
    const MatrixStore store = StoreOf(Identity(n));
    RecordingConsumer consumer;
    PairSweep sweep(store);
    sweep.Run(consumer);
    ASSERT_EQ(CallIndices(consumer), ExpectedCalls(n, n, 0));
    for (const auto& call : consumer.calls) EXPECT_EQ(call.p, 0);
    ExpectInvalid([&] { sweep.Kmo(); });
  }
}

// Above the matrix file's orders a table's are computed; above a table's
// every engine refuses before any arithmetic.
TEST(PairSweep, OrderAboveTheCoveredRangeIsRefused) {
  const MatrixStore store = StoreOf(Identity(kMaxTableVariables + 1));
  for (const Engine engine : {Engine::Reference, Engine::Fast}) {
    RecordingConsumer consumer;
    PairSweep sweep(store, engine);
    ExpectError([&] { sweep.Run(consumer); }, ErrorKind::OrderTooLarge,
                "Matrix order 4097 exceeds the largest supported order, 256");
    EXPECT_TRUE(consumer.calls.empty());
  }
  RecordingConsumer consumer;
  PairSweep sweep(store, Engine::Exact);
  ExpectError([&] { sweep.Run(consumer); }, ErrorKind::OrderTooLarge,
              "4097 variables: more than 4096 variables are not supported by the computation");
  EXPECT_TRUE(consumer.calls.empty());
}

// Refused without any arithmetic on the order, which would overflow here.
TEST(PairSweep, TheLargestRepresentableOrderIsRefusedByBothEngines) {
  MatrixStore store;
  store.MatrixOrder = std::numeric_limits<std::int32_t>::max();
  for (const Engine engine : {Engine::Reference, Engine::Fast}) {
    RecordingConsumer consumer;
    PairSweep sweep(store, engine);
    ExpectError([&] { sweep.Run(consumer); }, ErrorKind::OrderTooLarge,
                "Matrix order 2147483647 exceeds the largest supported order, 256");
    EXPECT_TRUE(consumer.calls.empty());
  }
}

TEST(PairSweep, ConsumerErrorStopsTheSweep) {
  struct Failing : RecordingConsumer {
    void Partial(int i, int j, Extended p) override {
      if (Partials(*this).size() == 4) throw std::runtime_error("consumer full");
      RecordingConsumer::Partial(i, j, p);
    }
  } consumer;
  const MatrixStore store = StoreOf(RandomCorrelationMatrix(40, 7));
  SweepProgress progress;
  EXPECT_THROW(RunReferenceSweep(store, consumer, progress, 4), std::runtime_error);
  EXPECT_EQ(Partials(consumer).size(), 4u);
}

// A sweep that must fail: the pair, the error and what reached the consumer.
struct FailureCase {
  const char* name;
  TReal2DArray matrix;
  int failI, failJ;
  ErrorKind kind;
  const char* message;
  std::vector<Extended> before;  // the values handed over, if checked
};

std::vector<FailureCase> FailureCases() {
  const double h = 1.5e308;
  // Variables 0..19 positive definite, 20 and 21 an indefinite block: every
  // C(k, k) with k < 20 is negative, C(20, 20) and C(21, 21) positive, so the
  // first product of mixed sign is at pair (20, 0).
  TReal2DArray indefinite = RandomCorrelationMatrix(22, 11);
  for (int k = 0; k < 22; ++k) {
    for (int l = 0; l < 22; ++l) {
      if ((k >= 20) != (l >= 20)) indefinite[k][l] = 0;
    }
  }
  indefinite[20][21] = indefinite[21][20] = 1.5;
  return {
      {"zero diagonal cofactor",
       {{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}},
       2,
       0,
       ErrorKind::FloatDivideByZero,
       "Floating point division by zero",
       {0.9L / std::sqrt(0.72L)}},
      {"negative product",
       {{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}},
       2,
       0,
       ErrorKind::FloatInvalid,
       "Invalid floating point operation",
       {1.4L / std::sqrt(0.72L)}},
      {"indefinite block",
       indefinite,
       20,
       0,
       ErrorKind::FloatInvalid,
       "Invalid floating point operation",
       {}},
      // C(2, 0) factorises (-1, h / 1, h): U[1][1] = 2h leaves the double range.
      {"double overflow in the factorisation",
       {{1, -1, h}, {-1, 1, h}, {0, 0, 1}},
       2,
       0,
       ErrorKind::FloatOverflow,
       "Floating point overflow",
       {-1}},
      // C(1, 1) = 1e300^17 leaves the extended range.
      {"extended overflow of a determinant",
       Scaled(Identity(18), 1e300),
       1,
       0,
       ErrorKind::FloatOverflow,
       "Floating point overflow",
       {}},
      // Cofactors near 1e-2520 are fine; their product underflows to zero.
      {"underflow to a zero product",
       Scaled(Autoregressive(10, 0.5), 1e-280),
       1,
       0,
       ErrorKind::FloatDivideByZero,
       "Floating point division by zero",
       {}},
      // C(1, 1) = 1e-300^17 underflows to zero and C(1, 0) is zero.
      {"underflow to a zero cofactor",
       Scaled(Identity(18), 1e-300),
       1,
       0,
       ErrorKind::FloatInvalid,
       "Invalid floating point operation",
       {}},
  };
}

TEST(PairSweep, FailsAtThePairAfterHandingOverEveryEarlierValue) {
  for (const FailureCase& c : FailureCases()) {
    for (const unsigned threads : {kSerial, 4u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", threads " << threads);
      const MatrixStore store = StoreOf(c.matrix);
      RecordingConsumer consumer;
      SweepProgress progress;
      ExpectError([&] { RunReferenceSweep(store, consumer, progress, threads); }, c.kind, c.message);
      EXPECT_EQ(progress.failedPair, std::make_pair(c.failI, c.failJ));
      const int order = static_cast<int>(c.matrix.size());
      ASSERT_EQ(CallIndices(consumer), ExpectedCalls(order, c.failI, c.failJ));
      const std::vector<Extended> p = Partials(consumer);
      for (std::size_t k = 0; k < c.before.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(p[k]), static_cast<double>(c.before[k]), 1e-14);
      }
    }
  }
}

TEST(PairSweep, KeepsTheFailingPairAndTheSumsBeforeIt) {
  const MatrixStore store = StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}});
  RecordingConsumer consumer;
  PairSweep sweep(store);
  EXPECT_THROW(sweep.Run(consumer), Error);
  EXPECT_EQ(sweep.FailedPair(), std::make_pair(2, 0));
  EXPECT_EQ(sweep.SumR(), 1);  // pair (1, 0) only: r = 1
  EXPECT_NEAR(static_cast<double>(sweep.SumAll()), 1 + 0.81 / 0.72, 1e-15);
}

TEST(PairSweep, TinyEntriesThatStayInRangeGiveTheUnscaledValues) {
  const MatrixStore plain = StoreOf(Autoregressive(10, 0.5));
  const MatrixStore tiny = StoreOf(Scaled(Autoregressive(10, 0.5), 1e-200));
  RecordingConsumer expected, actual;
  SweepProgress progress;
  RunReferenceSweep(plain, expected, progress, kSerial);
  RunReferenceSweep(tiny, actual, progress, kSerial);
  const std::vector<Extended> want = Partials(expected), got = Partials(actual);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(got[k]), static_cast<double>(want[k]), 1e-13);
  }
}

// Bit for bit, including the sign of zero.
void ExpectIdentical(const RecordingConsumer& a, const RecordingConsumer& b) {
  ASSERT_EQ(CallIndices(a), CallIndices(b));
  for (std::size_t k = 0; k < a.calls.size(); ++k) {
    EXPECT_EQ(a.calls[k].p, b.calls[k].p);
    EXPECT_EQ(std::signbit(a.calls[k].p), std::signbit(b.calls[k].p));
  }
}

// The one statement of the sweep order against the consumer calls a complete
// sweep is expected to make: each pair in turn, a row's end right after its
// last pair, and the position of each pair found back from its index.
TEST(SweepOrder, ListsThePairsAndRowEndsOfTheConsumerCalls) {
  const struct {
    int order;
    std::size_t pairs;
  } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 3}, {7, 21}, {kMaxMatrixOrder, 32640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.order);
    EXPECT_EQ(PairCount(c.order), c.pairs);
    const std::vector<SweepPair> pairs = PairsInSweepOrder(c.order);
    ASSERT_EQ(pairs.size(), c.pairs);
    std::vector<std::pair<int, int>> calls;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      calls.emplace_back(pairs[k].i, pairs[k].j);
      if (EndsRow(pairs[k])) calls.emplace_back(pairs[k].i, -1);
      const SweepPair at = PairAt(k);
      ASSERT_EQ(std::make_pair(at.i, at.j), std::make_pair(pairs[k].i, pairs[k].j)) << "index " << k;
    }
    EXPECT_EQ(calls, ExpectedCalls(c.order, c.order, 0));
  }
}

TEST(ReferenceSweep, ParallelRunIsIdenticalToTheSerialOne) {
  for (const int order : {4, 13, 30}) {
    for (const std::uint64_t seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "order " << order << ", seed " << seed);
      const MatrixStore store = StoreOf(RandomCorrelationMatrix(order, seed));
      RecordingConsumer serial;
      SweepProgress serialProgress;
      RunReferenceSweep(store, serial, serialProgress, kSerial);
      for (const unsigned threads : {2u, 3u, AllCores()}) {
        RecordingConsumer parallel;
        SweepProgress progress;
        RunReferenceSweep(store, parallel, progress, threads);
        ExpectIdentical(serial, parallel);
        EXPECT_EQ(progress.sums.sumR, serialProgress.sums.sumR);
        EXPECT_EQ(progress.sums.sumAll, serialProgress.sums.sumAll);
      }
    }
  }
}

TEST(ReferenceSweep, SmallSweepsStartNoWorkersLargeOnesUseAllCores) {
  for (const int order : {0, 1, 2, 8}) EXPECT_EQ(ThreadsWorthUsing(order), 1u) << order;
  EXPECT_EQ(ThreadsWorthUsing(kMaxMatrixOrder), AllCores());
}

TEST(ReferenceSweep, ParallelFailureIsIdenticalToTheSerialOne) {
  const FailureCase c = FailureCases()[2];  // fails late, after 190 pairs
  const MatrixStore store = StoreOf(c.matrix);
  RecordingConsumer serial;
  SweepProgress serialProgress;
  EXPECT_THROW(RunReferenceSweep(store, serial, serialProgress, kSerial), Error);
  for (const unsigned threads : {2u, AllCores()}) {
    RecordingConsumer parallel;
    SweepProgress progress;
    EXPECT_THROW(RunReferenceSweep(store, parallel, progress, threads), Error);
    ExpectIdentical(serial, parallel);
    EXPECT_EQ(progress.failedPair, serialProgress.failedPair);
    EXPECT_EQ(progress.sums.sumAll, serialProgress.sums.sumAll);
  }
}

}  // namespace
}  // namespace qalt::testing
