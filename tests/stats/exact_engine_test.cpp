// The exact engine: its report against exact rational results (cofactors by
// expansion in GMP rationals), its failures against the exact signs, and its
// agreement with the default engine where rounding cannot matter.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "report/number_format.h"
#include "stats/precise/exact_rendering.h"
#include "stats/sweep/exact_engine.h"
#include "stats/sweep/sweep_record.h"
#include "tests/stats/exact_oracle.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::ExactOutcome;
using testing::ExactResults;
using testing::RecordingConsumer;
using testing::StoreOf;

// What a sweep prints: the cells in sweep order, then the KMO value, or the
// failure with its pair.
struct Printed {
  std::vector<std::string> cells;
  std::optional<std::string> failure;
  std::optional<std::pair<int, int>> failedPair;
  std::optional<std::string> kmo;
};

Printed PrintedBy(const TReal2DArray& matrix, Engine engine, ExactSweepStats* stats = nullptr) {
  const MatrixStore store = StoreOf(matrix);
  RecordingConsumer consumer;
  Printed printed;
  try {
    if (engine == Engine::Exact && stats) {
      SweepProgress progress;
      const std::optional<Extended> kmo = RunExactSweep(store, consumer, progress, nullptr, stats);
      if (!kmo) throw FloatInvalidError();
      printed.kmo = FormatFixed3(*kmo, 0, ".");
    } else {
      PairSweep sweep(store, engine);
      try {
        sweep.Run(consumer);
      } catch (...) {
        printed.failedPair = sweep.FailedPair();
        throw;
      }
      printed.kmo = FormatFixed3(sweep.Kmo(), 0, ".");
    }
  } catch (const Error& e) {
    printed.failure = e.message();
  }
  for (const Extended p : testing::Partials(consumer)) printed.cells.push_back(FormatFixed3(p, 0, "."));
  return printed;
}

void ExpectExactResults(const TReal2DArray& matrix, const Printed& printed) {
  const ExactOutcome exact = ExactResults(matrix);
  EXPECT_EQ(printed.cells, exact.cells);
  EXPECT_EQ(printed.failure, exact.failure);
  EXPECT_EQ(printed.kmo, exact.kmo);
  if (exact.failedPair) {
    ASSERT_TRUE(printed.failedPair.has_value());
    EXPECT_EQ(*printed.failedPair, std::pair(exact.failedPair->i, exact.failedPair->j));
  }
}

struct ExactCase {
  const char* name;
  TReal2DArray matrix;
  bool referenceDiffers;  // the specified method's report is not the exact rounding
};

// clang-format off
const ExactCase kCases[] = {
    {"worked example", {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}}, false},
    // Exact p within 2^-64 of a value whose 18-digit reduction is x.xxx5: the
    // reference's extended quotient lands on the other side.
    {"2x2 near a tie, rounded down by the reference",
     {{0x1.98p+0, 0x1.0419376c99a1dp-1}, {0x1.0419376c99a1dp-1, 0x1.4p+1}}, true},
    {"2x2 near a tie, rounded down by the reference too",
     {{0x1.64p+0, 0x1.55e44fd7ffdc8p-1}, {0x1.55e44fd7ffdc8p-1, 0x1.62p+1}}, true},
    {"2x2 near a tie, rounded up by the reference",
     {{0x1.f8p+1, 0x1.f0784f772c387p+0}, {0x1.f0784f772c387p+0, 0x1.ecp+1}}, true},
    {"asymmetric", {{1, 0.3, 0.2}, {0.7, 1, 0.5}, {0.1, 0.4, 1}}, false},
    // Singular: variable 3 is the sum of 1 and 2 (a covariance matrix), so
    // the adjugate has rank one and every p is exactly +1 or -1.
    {"items plus their sum", {{1, 0.5, 1.5}, {0.5, 1, 1.5}, {1.5, 1.5, 3}}, false},
    {"a variable entered twice", {{1, 0.6, 1, 0.2}, {0.6, 1, 0.6, 0.3}, {1, 0.6, 1, 0.2}, {0.2, 0.3, 0.2, 1}}, false},
    // Rank N - 2: every cofactor is exactly zero, 0/0 at the first pair.
    {"two variables entered twice",
     {{1, 0.5, 1, 1}, {0.5, 1, 0.5, 0.5}, {1, 0.5, 1, 1}, {1, 0.5, 1, 1}}, false},
    {"indefinite: C(2, 2) < 0", {{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}}, false},
    {"C(2, 2) = 0 with C(2, 0) != 0", {{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}, false},
    {"identity: all p zero, then the KMO quotient fails",
     {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, false},
    {"ill-conditioned 0.99^|i-j|",
     {{1, 0.99, 0.9801, 0.970299, 0.96059601},
      {0.99, 1, 0.99, 0.9801, 0.970299},
      {0.9801, 0.99, 1, 0.99, 0.9801},
      {0.970299, 0.9801, 0.99, 1, 0.99},
      {0.96059601, 0.970299, 0.9801, 0.99, 1}}, false},
    {"nearly a duplicate (1 - 2^-40)",
     {{1, 0.3, -0.2, 1 - 0x1p-40}, {0.3, 1, 0.4, 0.3}, {-0.2, 0.4, 1, -0.2}, {1 - 0x1p-40, 0.3, -0.2, 1}}, false},
    {"6x6 with zeros and an asymmetric corner",
     {{1, 0.1, 0, 0.2, 0, 0.05},
      {0.1, 1, 0.3, 0, 0, 0},
      {0, 0.3, 1, 0.25, 0, 0},
      {0.2, 0, 0.25, 1, 0.125, 0},
      {0, 0, 0, 0.125, 1, 0.5},
      {0.07, 0, 0, 0, 0.5, 1}}, false},
};
// clang-format on

TEST(ExactEngine, PrintsTheRoundingOfTheExactResults) {
  for (const ExactCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Printed exact = PrintedBy(c.matrix, Engine::Exact);
    ExpectExactResults(c.matrix, exact);
    const Printed reference = PrintedBy(c.matrix, Engine::Reference);
    if (c.referenceDiffers) {
      EXPECT_NE(reference.cells, exact.cells);
    }
  }
}

// The machine-readable record carries the exact KMO value too.
TEST(ExactEngine, RecordKeepsTheExactKmo) {
  for (const ExactCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const SweepRecord record = RecordSweep(StoreOf(c.matrix), Engine::Exact);
    const ExactOutcome exact = ExactResults(c.matrix);
    ASSERT_EQ(record.kmo.has_value(), exact.kmo.has_value());
    if (record.kmo) {
      EXPECT_EQ(FormatFixed3(*record.kmo, 0, "."), *exact.kmo);
    }
  }
}

// A well-conditioned matrix is decided from the double inverse alone; a
// singular one needs the exact cofactors.
TEST(ExactEngine, RaisesItsPrecisionOnlyWhereNeeded) {
  ExactSweepStats stats;
  const TReal2DArray wellConditioned = testing::RandomCorrelationMatrix(40, 5);
  PrintedBy(wellConditioned, Engine::Exact, &stats);
  EXPECT_EQ(stats.fromDoubleInverse, 40 * 39 / 2);
  EXPECT_EQ(stats.largestPrecision, 0);
  EXPECT_FALSE(stats.exactCofactors);

  const TReal2DArray sum = {{1, 0.5, 1.5}, {0.5, 1, 1.5}, {1.5, 1.5, 3}};
  ExpectExactResults(sum, PrintedBy(sum, Engine::Exact, &stats));
  EXPECT_TRUE(stats.exactCofactors);
  EXPECT_EQ(stats.fromExactCofactors, 3);
}

// Where rounding is far from mattering the exact report is the default one.
TEST(ExactEngine, AgreesWithTheDefaultOnWellConditionedMatrices) {
  for (const int order : {3, 5, 8, 13, 21, 34}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      const TReal2DArray m = testing::RandomCorrelationMatrix(order, seed * 100 + order);
      const Printed exact = PrintedBy(m, Engine::Exact);
      const Printed fast = PrintedBy(m, Engine::Fast);
      EXPECT_EQ(exact.cells, fast.cells) << order << " " << seed;
      EXPECT_EQ(exact.kmo, fast.kmo) << order << " " << seed;
      if (order <= 5) ExpectExactResults(m, exact);
    }
  }
}

// A value whose 18-digit reduction is a tie takes the even neighbour: at
// 0.5005 - 5e-19 that is 0.500500000000000000, which rounds up; a hair
// either side decides without the tie.
TEST(ExactEngine, ATieOfTheReductionTakesTheEvenNeighbour) {
  const mpq_class tie = mpq_class(5005, 10000) - 5 * testing::PowerOfTen(-19);
  const mpq_class hair = testing::PowerOfTen(-40);
  const struct {
    mpq_class value;
    int sign;
    std::string key;
  } cases[] = {{tie, 1, "0501"}, {tie, -1, "-0501"}, {tie - hair, 1, "0500"}, {tie + hair, 1, "0501"}};
  for (const auto& c : cases) {
    const mpq_class square = c.value * c.value;
    fmpq_t flint;
    fmpq_init(flint);
    fmpq_set_mpq(flint, square.get_mpq_t());
    const exact::ExactValue v = exact::ExactRendering(c.sign, flint);
    fmpq_clear(flint);
    EXPECT_EQ(v.key, c.key);
    EXPECT_EQ(testing::RenderExact(c.sign, square), FormatFixed3(*v.value, 0, "."));
  }
}

TEST(ExactEngine, EntriesThatAreNotFiniteRunTheDefaultEngine) {
  const TReal2DArray m = {{1, NAN, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}};
  ExactSweepStats stats;
  const Printed exact = PrintedBy(m, Engine::Exact, &stats);
  EXPECT_TRUE(stats.notFinite);
  const Printed fast = PrintedBy(m, Engine::Fast);
  EXPECT_EQ(exact.cells, fast.cells);
  EXPECT_EQ(exact.failure, fast.failure);
}

TEST(ExactEngine, NoPairsFailAtTheKmo) {
  for (const int order : {0, 1}) {
    TReal2DArray m(order, std::vector<double>(order, 1.0));
    const Printed exact = PrintedBy(m, Engine::Exact);
    EXPECT_TRUE(exact.cells.empty());
    EXPECT_EQ(exact.failure, "Invalid floating point operation");
  }
}

}  // namespace
}  // namespace qalt
