// The whole inverse formed once for the fast engine and the enclosures of
// the exact results: each takes it as the inverse it would have formed, so
// the sweep hands over the same values, fails at the same pair with the same
// message, and the enclosures are the same to the bit.

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/attempt.h"
#include "stats/certify/exact_bounds.h"
#include "stats/diagnosis/diagnosis.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/inverse/whole_inverse.h"
#include "stats/sweep/sweep_record.h"
#include "tests/stats/diagnosis_fixtures.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::StoreOf;

struct Case {
  std::string name;
  TReal2DArray matrix;
};

std::vector<Case> Cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TReal2DArray notFinite = testing::RandomCorrelationMatrix(6, 3);
  notFinite[4][1] = notFinite[1][4] = nan;
  return {
      {"worked example", {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}}},
      {"on a rounding boundary", testing::PartialNear(0.2345, 0.3, 0.4)},
      {"indefinite", testing::kIndefinite3},
      {"random", testing::RandomCorrelationMatrix(30, 7)},
      {"condition 1e9", testing::Conditioned(40, 1e9, 2)},
      {"condition 1e15", testing::Conditioned(40, 1e15, 2)},
      // Rank N - 1: the plan from a principal minor, on the whole matrix's factors.
      {"items and their sum, exactly singular", testing::kItemsAndSum},
      {"items and their total", testing::ItemsAndTotal(20, 5)},
      {"a zero row: no factors", testing::WithZeroRow(testing::RandomCorrelationMatrix(8, 4), 3)},
      {"entries beyond the bounds' range", testing::Scaled(testing::RandomCorrelationMatrix(6, 2), 0x1p520)},
      {"an entry not finite", notFinite},
  };
}

// RecordSweep's record of the fast engine, with `formed` handed to it.
SweepRecord RecordWith(const MatrixStore& store, const WholeInverse* formed) {
  SweepRecorder recorder(store);
  PairSweep sweep(store, Engine::Fast, nullptr, formed);
  std::optional<Error> failure = Attempt([&] { sweep.Run(recorder); });
  return std::move(recorder).Finish(std::move(failure));
}

void ExpectSameValue(Extended a, Extended b, const std::string& what) {
  EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << what << ": " << a << " and " << b;
  EXPECT_EQ(std::signbit(a), std::signbit(b)) << what;
}

void ExpectSameEnclosure(const ValueEnclosure& a, const ValueEnclosure& b, const std::string& what) {
  EXPECT_EQ(a.kind, b.kind) << what;
  ExpectSameValue(a.value.low, b.value.low, what + " low");
  ExpectSameValue(a.value.high, b.value.high, what + " high");
  ExpectSameValue(a.estimate, b.estimate, what + " estimate");
}

TEST(WholeInverse, TheFastEngineTakesItAsItsOwn) {
  for (const Case& c : Cases()) {
    const MatrixStore store = StoreOf(c.matrix);
    const std::unique_ptr<const WholeInverse> formed = WholeInverse::ForSweep(store, Engine::Fast);
    ASSERT_TRUE(formed) << c.name;
    const SweepRecord own = RecordSweep(store, Engine::Fast);
    const SweepRecord taken = RecordWith(store, formed.get());
    ASSERT_EQ(taken.pairs.size(), own.pairs.size()) << c.name;
    for (std::size_t k = 0; k < own.pairs.size(); ++k) {
      ExpectSameValue(taken.pairs[k].p, own.pairs[k].p, c.name + " pair " + std::to_string(k));
    }
    ExpectSameValue(taken.sums.sumAll, own.sums.sumAll, c.name + " S_all");
    EXPECT_EQ(taken.failure.has_value(), own.failure.has_value()) << c.name;
    if (taken.failure && own.failure) {
      EXPECT_EQ(taken.failure->message(), own.failure->message()) << c.name;
    }
    EXPECT_EQ(taken.failedPair, own.failedPair) << c.name;
  }
}

TEST(WholeInverse, TheEnclosuresFromItAreThoseFormedAlone) {
  int enclosed = 0;
  for (const Case& c : Cases()) {
    const MatrixStore store = StoreOf(c.matrix);
    const std::unique_ptr<const WholeInverse> formed = WholeInverse::ForSweep(store, Engine::Fast);
    ASSERT_TRUE(formed) << c.name;
    const std::optional<ExactEnclosures> alone = EncloseExactResults(store);
    const std::optional<ExactEnclosures> taken = EncloseExactResults(store, *formed);
    ASSERT_EQ(taken.has_value(), alone.has_value()) << c.name;
    if (!alone) continue;
    ++enclosed;
    ASSERT_EQ(taken->pairs.size(), alone->pairs.size()) << c.name;
    for (std::size_t k = 0; k < alone->pairs.size(); ++k) {
      ExpectSameEnclosure(taken->pairs[k], alone->pairs[k], c.name + " pair " + std::to_string(k));
    }
    ExpectSameEnclosure(taken->kmo, alone->kmo, c.name + " KMO");
  }
  EXPECT_GE(enclosed, 5);
}

// Only the fast engine forms it, and only at the orders its plan inverts.
TEST(WholeInverse, FormedOnlyWhereTheSweepWouldFormIt) {
  const MatrixStore three = StoreOf(testing::RandomCorrelationMatrix(3, 1));
  EXPECT_TRUE(WholeInverse::ForSweep(three, Engine::Fast));
  EXPECT_FALSE(WholeInverse::ForSweep(three, Engine::Reference));
  EXPECT_FALSE(WholeInverse::ForSweep(three, Engine::Exact));
  EXPECT_FALSE(WholeInverse::ForSweep(StoreOf(testing::TwoByTwo(0.3)), Engine::Fast));
  EXPECT_FALSE(WholeInverse::ForSweep(StoreOf(testing::RandomCorrelationMatrix(kMaxMatrixOrder + 1, 1)),
                                      Engine::Fast));
}

// The enclosures beside the sweep factorise and invert while the sweep, or
// the screen of a sound matrix, does the same on this thread: LAPACK's serial
// build shares its work buffers among threads, so each such call must have
// it alone. Three threads at once get what each gets alone, run after run.
TEST(WholeInverse, InversesOnThreadsAtOnceAreThoseFormedAlone) {
  constexpr int kOrder = 160;
  const auto inverseOf = [](const TReal2DArray& m) {
    std::optional<fast::Inverse> f = fast::FactoriseByLu(m, kOrder);
    return f && fast::Invert(*f) ? f->x : std::vector<double>{};
  };
  const TReal2DArray a = testing::RandomCorrelationMatrix(kOrder, 21);
  const TReal2DArray b = testing::Conditioned(kOrder, 1e6, 22);
  const std::vector<double> aloneA = inverseOf(a), aloneB = inverseOf(b);
  ASSERT_FALSE(aloneA.empty());
  ASSERT_FALSE(aloneB.empty());
  const MatrixStore sound = StoreOf(a);
  std::atomic<int> differing{0};
  const auto invertRepeatedly = [&](const TReal2DArray& m, const std::vector<double>& alone) {
    for (int run = 0; run < 25; ++run) {
      if (inverseOf(m) != alone) ++differing;
    }
  };
  std::thread first(invertRepeatedly, std::cref(a), std::cref(aloneA));
  std::thread second(invertRepeatedly, std::cref(b), std::cref(aloneB));
  for (int run = 0; run < 50; ++run) {
    if (!SurelyProperCorrelationMatrix(sound)) ++differing;
  }
  first.join();
  second.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
}  // namespace qalt
