// The exact engine's doubles for JSON and CSV: each pair's and the KMO
// value's the double nearest the exact result (against GMP rationals), its
// certificate half the gap to the next double away from zero, on small and
// hostile matrices: exact ties between doubles and a hair either side,
// ill-conditioned ones, entries of 1e12 and 1e-12, blocks whose cofactors
// are exactly zero.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/certify/exact_bounds.h"
#include "stats/sweep/exact_engine.h"
#include "stats/sweep/sweep_record.h"
#include "tests/stats/exact_oracle.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::StoreOf;

// With M = (1, u1, u2 / l1, 1, 0 / 0, 0, 1), p(2, 1) = -u2 l1 /
// sqrt(1 - u1 l1): with u2 = 1 + 2^-52 and l1 = 0.75 the product is the
// midpoint 0.75 + 3 2^-54 between two doubles, whose even one is 0.75 +
// 2^-52; u1 = +-2^-60 moves it a hair above or below.
TReal2DArray Midpoint(double u1) { return {{1, u1, 1 + 0x1p-52}, {0.75, 1, 0}, {0, 0, 1}}; }

struct DoublesCase {
  const char* name;
  TReal2DArray matrix;
};

// clang-format off
const DoublesCase kCases[] = {
    {"worked example", {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}}},
    {"2x2: p = r", {{1, 0.3}, {0.3, 1}}},
    {"asymmetric", {{1, 0.3, 0.2}, {0.7, 1, 0.5}, {0.1, 0.4, 1}}},
    {"an exact tie between doubles", Midpoint(0)},
    {"a hair above the tie", Midpoint(0x1p-60)},
    {"a hair below the tie", Midpoint(-0x1p-60)},
    {"2x2 near a rendering tie", {{0x1.98p+0, 0x1.0419376c99a1dp-1}, {0x1.0419376c99a1dp-1, 0x1.4p+1}}},
    {"items plus their sum (singular)", {{1, 0.5, 1.5}, {0.5, 1, 1.5}, {1.5, 1.5, 3}}},
    {"ill-conditioned 0.99^|i-j|",
     {{1, 0.99, 0.9801, 0.970299, 0.96059601},
      {0.99, 1, 0.99, 0.9801, 0.970299},
      {0.9801, 0.99, 1, 0.99, 0.9801},
      {0.970299, 0.9801, 0.99, 1, 0.99},
      {0.96059601, 0.970299, 0.9801, 0.99, 1}}},
    {"nearly a duplicate (condition about 1e12)",
     {{1, 0.3, -0.2, 1 - 0x1p-40}, {0.3, 1, 0.4, 0.3}, {-0.2, 0.4, 1, -0.2}, {1 - 0x1p-40, 0.3, -0.2, 1}}},
    {"entries near 1e12", {{1e12, 6e11, 2e11}, {6e11, 1e12, 5e11}, {2e11, 5e11, 1e12}}},
    {"variances 1e12, 1e-12 and 1", {{1e12, 0.6, 2e5}, {0.6, 1e-12, 5e-7}, {2e5, 5e-7, 1}}},
    {"two blocks: exactly zero p across them",
     {{1, 0.4, 0, 0}, {0.4, 1, 0, 0}, {0, 0, 1, -0.3}, {0, 0, -0.3, 1}}},
    {"6x6 with zeros and an asymmetric corner",
     {{1, 0.1, 0, 0.2, 0, 0.05},
      {0.1, 1, 0.3, 0, 0, 0},
      {0, 0.3, 1, 0.25, 0, 0},
      {0.2, 0, 0.25, 1, 0.125, 0},
      {0, 0, 0, 0.125, 1, 0.5},
      {0.07, 0, 0, 0, 0.5, 1}}},
};
// clang-format on

// Half the gap from d to the next double away from zero.
double HalfGap(double d) {
  const double a = std::fabs(d);
  return (std::nextafter(a, HUGE_VAL) - a) / 2;
}

void ExpectNearestDoubles(const TReal2DArray& matrix) {
  const MatrixStore store = StoreOf(matrix);
  const SweepRecord record = RecordSweep(store, Engine::Exact);
  const testing::ExactOutcome exact = testing::ExactResults(matrix);
  ASSERT_EQ(record.pairs.size(), exact.squares.size() + (exact.failedPair ? 1 : 0));
  const ResultCertificates certificates = CertifyResults(store, record, Engine::Exact);
  for (std::size_t k = 0; k < exact.squares.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(HasNearestDouble(record, k));
    const double written = record.nearest[k];
    if (exact.signs[k] == 0) {
      EXPECT_EQ(written, 0.0);
      continue;
    }
    EXPECT_EQ(written, testing::NearestDoubleOfRoot(exact.signs[k], exact.squares[k]));
    EXPECT_EQ(certificates.pairs[k].errorBound, HalfGap(written));
    EXPECT_TRUE(certificates.pairs[k].certain);
  }
  ASSERT_EQ(record.kmo.has_value(), exact.kmoValue.has_value());
  if (exact.kmoValue) {
    ASSERT_TRUE(record.nearestKmo.has_value());
    EXPECT_EQ(*record.nearestKmo, *exact.kmoValue == 0 ? 0.0 : testing::NearestDouble(*exact.kmoValue));
    EXPECT_EQ(certificates.kmo.errorBound, HalfGap(*record.nearestKmo));
  }
}

TEST(ExactDoubles, AreTheNearestDoublesOfTheExactResults) {
  for (const DoublesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectNearestDoubles(c.matrix);
  }
}

// The tie itself and its hairs: the exact comparison decides, to the even
// double on the tie, and the report's rendering is the exact value's still.
// A consumer that asks for the nearest doubles, as JSON and CSV do.
struct NearestDoublesWanted : testing::RecordingConsumer {
  bool WantsNearestDoubles() const override { return true; }
};

TEST(ExactDoubles, AnExactTieTakesTheEvenDouble) {
  const struct {
    double u1;
    double p;
  } cases[] = {{0, -(0.75 + 0x1p-52)}, {0x1p-60, -(0.75 + 0x1p-52)}, {-0x1p-60, -(0.75 + 0x1p-53)}};
  for (const auto& c : cases) {
    const SweepRecord record = RecordSweep(StoreOf(Midpoint(c.u1)), Engine::Exact);
    ASSERT_EQ(record.nearest.size(), 3u);
    EXPECT_EQ(record.nearest[2], c.p) << c.u1;
  }
  ExactSweepStats stats;
  NearestDoublesWanted consumer;
  SweepProgress progress;
  RunExactSweep(StoreOf(Midpoint(0)), consumer, progress, nullptr, &stats);
  // Neither the tie nor p(1, 0), exactly zero, can be settled from the refined inverse.
  EXPECT_EQ(stats.nearestFromRefinement, 1);
  EXPECT_EQ(stats.nearestFromBalls + stats.nearestFromExact, 2);
}

// A well-conditioned matrix is settled from the refined inverse alone, each
// value the nearest double of its exact result (from a rational inverse).
TEST(ExactDoubles, ARefinedInverseSettlesAWellConditionedMatrix) {
  constexpr int kOrder = 24;
  const TReal2DArray m = testing::RandomCorrelationMatrix(kOrder, 11);
  ExactSweepStats stats;
  NearestDoublesWanted consumer;
  SweepProgress progress;
  RunExactSweep(StoreOf(m), consumer, progress, nullptr, &stats);
  EXPECT_EQ(stats.nearestFromRefinement, kOrder * (kOrder - 1) / 2);
  EXPECT_EQ(stats.nearestFromBalls + stats.nearestFromExact, 0);

  // X = M^-1 by Gauss-Jordan in rationals; p = -sign(D) X[j][i] / sqrt(X[i][i] X[j][j]).
  testing::RationalMatrix a = testing::Rational(m), x(kOrder, std::vector<mpq_class>(kOrder));
  for (int k = 0; k < kOrder; ++k) x[k][k] = 1;
  int detSign = 1;
  for (int c = 0; c < kOrder; ++c) {
    int pivot = c;
    while (a[pivot][c] == 0) ++pivot;
    if (pivot != c) std::swap(a[pivot], a[c]), std::swap(x[pivot], x[c]), detSign = -detSign;
    if (a[c][c] < 0) detSign = -detSign;
    const mpq_class inverse = 1 / a[c][c];
    for (int l = 0; l < kOrder; ++l) a[c][l] *= inverse, x[c][l] *= inverse;
    for (int r = 0; r < kOrder; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const mpq_class f = a[r][c];
      for (int l = 0; l < kOrder; ++l) a[r][l] -= f * a[c][l], x[r][l] -= f * x[c][l];
    }
  }
  const SweepRecord record = RecordSweep(StoreOf(m), Engine::Exact);
  for (std::size_t k = 0; k < record.pairs.size(); ++k) {
    const auto [i, j, r, p] = record.pairs[k];
    const mpq_class square = x[j][i] * x[j][i] / (x[i][i] * x[j][j]);
    const int sign = -detSign * sgn(x[j][i]);
    ASSERT_TRUE(HasNearestDouble(record, k));
    EXPECT_EQ(record.nearest[k], testing::NearestDoubleOfRoot(sign, square)) << i << " " << j;
  }
}

// Above 256 variables no ball inverse of the whole matrix or exact
// cofactors decide what the refined inverse leaves: an exact tie, and an
// exactly zero p within a block (u1 = 0 makes p(1, 0) one), keep no nearest
// double, and their certificates are the default's bounds; a hair off the
// tie is settled.
TEST(ExactDoubles, AboveTheMatrixOrdersATieKeepsItsBound) {
  constexpr int kOrder = kMaxMatrixOrder + 44;
  for (const double u1 : {0.0, 0x1p-60}) {
    TReal2DArray m(kOrder, std::vector<double>(kOrder, 0.0));
    for (int k = 0; k < kOrder; ++k) m[k][k] = 1;
    const TReal2DArray block = Midpoint(u1);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = block[r][c];
    }
    const MatrixStore store = StoreOf(m);
    const SweepRecord record = RecordSweep(store, Engine::Exact);
    ASSERT_EQ(record.pairs.size(), static_cast<std::size_t>(kOrder) * (kOrder - 1) / 2);
    ASSERT_EQ(record.nearest.size(), record.pairs.size());
    const ResultCertificates certificates = CertifyResults(store, record, Engine::Exact);
    for (std::size_t k = 0; k < record.pairs.size(); ++k) {
      const bool open = u1 == 0 && k <= 2 && record.pairs[k].j == record.pairs[k].i - 1;  // (1, 0), (2, 1)
      ASSERT_EQ(HasNearestDouble(record, k), !open) << k;
      if (!open) continue;
      ASSERT_TRUE(certificates.pairs[k].errorBound.has_value());
      EXPECT_GT(*certificates.pairs[k].errorBound, 0x1p-80);
    }
    if (u1 != 0) {
      EXPECT_EQ(record.nearest[2], -(0.75 + 0x1p-52));
    }
    EXPECT_TRUE(record.nearestKmo.has_value());
  }
}

// The default engine's record has none: its doubles are its own values'.
TEST(ExactDoubles, OnlyTheExactEngineGivesThem) {
  const SweepRecord record = RecordSweep(StoreOf(kCases[0].matrix), Engine::Fast);
  EXPECT_TRUE(record.nearest.empty());
  EXPECT_FALSE(record.nearestKmo.has_value());
}

// An output of three decimals asks for none, and the exact engine settles
// none for it.
TEST(ExactDoubles, OnlyForAConsumerThatWritesThem) {
  const MatrixStore store = StoreOf(kCases[0].matrix);
  for (const bool wanted : {true, false}) {
    SweepRecorder recorder(store, SweepRecorder::Values::Kept, wanted);
    PairSweep sweep(store, Engine::Exact);
    sweep.Run(recorder);
    const SweepRecord record = std::move(recorder).Finish(std::nullopt);
    EXPECT_EQ(record.nearest.empty(), !wanted);
    EXPECT_EQ(record.nearestKmo.has_value(), wanted);
  }
}

}  // namespace
}  // namespace qalt
