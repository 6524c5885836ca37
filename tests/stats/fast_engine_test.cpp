// The fast engine: its rendering margin against the number format, its error
// bound against the reference engine's actual values, and which pairs it
// certifies, fails or leaves to the reference method.
#include "stats/engine/fast/fast_engine.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/number_format.h"
#include "stats/support/pair_arithmetic.h"
#include "tests/stats/engine_comparison.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

std::string Rendered(Extended x) { return FormatFixed3(x, 0, "."); }

TEST(RendersAlikeWithin, EdgesOfTheNumberFormat) {
  // clang-format off
  const struct {
    Extended x, radius;
    bool alike;
  } cases[] = {
      {0.589256L, 1e-9L, true},
      {0.0625L, 0, false},                  // exactly on a tie
      {0.0625L + 1e-12L, 1e-13L, true},     // just above it: 0.063 throughout
      {0.0625L - 1e-12L, 1e-13L, true},     // just below: 0.062 throughout
      {0.0625L - 1e-12L, 2e-12L, false},    // reaching across it
      {0.1235L, 1e-15L, false},             // a decimal tie, met at 18 digits
      {0.12349999999999L, 1e-16L, true},    // short of it even at 18 digits
      {0.9995L - 1e-10L, 1e-11L, true},     // 0.999, not yet 1.000
      {-0.3125L, 1e-20L, false},
      {0.0004L, 0.00009L, true},            // 0.000 on both sides of zero
      {0.0004L, 0.0001L, false},            // reaching 0.0005
      {-0.0002L, 0.00029L, true},           // straddling zero, all 0.000
      {-0.0002L, 0.0004L, false},           // down to -0.0006: -0.001
      {1e-30L, 1e-20L, true},
      {0, 0, true},
      {123456.7894L, 1e-6L, true},
      {1e12L + 0.25L, 0, false},            // beyond the judged range
      {0.5L, -1, false},
      {INFINITY, 0, false},
      {NAN, 0, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(RendersAlikeWithin(c.x, c.radius), c.alike) << static_cast<double>(c.x);
    if (c.alike) {
      EXPECT_EQ(Rendered(c.x - c.radius), Rendered(c.x + c.radius)) << static_cast<double>(c.x);
    }
  }
}

// Wherever the margin says alike, sampled points across the interval render
// alike: near ties, near zero and in between.
TEST(RendersAlikeWithin, NeverClaimsAlikeAcrossABoundary) {
  std::mt19937_64 engine(5);
  int alike = 0;
  for (int k = 0; k < 20000; ++k) {
    const Extended tie = (static_cast<int>(engine() % 4001) - 2000 + 0.5L) / 1000;
    const Extended offset = std::ldexp(Uniform(engine, -1, 1), -static_cast<int>(engine() % 60));
    const Extended x = tie + offset;
    const Extended radius = std::ldexp(Uniform(engine, 0, 1), -static_cast<int>(engine() % 64));
    if (!RendersAlikeWithin(x, radius)) continue;
    ++alike;
    const std::string at = Rendered(x);
    for (const Extended f : {-1.0L, -0.5L, -1e-9L, 1e-9L, 0.5L, 1.0L}) {
      ASSERT_EQ(Rendered(x + f * radius), at)
          << static_cast<double>(x) << " +- " << static_cast<double>(radius);
    }
  }
  EXPECT_GT(alike, 5000);  // the check is not vacuous
}

// The reference engine's values of every pair it reaches, NaN after a failure.
std::vector<Extended> ReferenceValues(const MatrixStore& store) {
  RecordingConsumer consumer;
  SweepProgress progress;
  try {
    RunReferenceSweep(store, consumer, progress, ThreadsWorthUsing(store.MatrixOrder));
  } catch (const Error&) {
  }
  std::vector<Extended> values = Partials(consumer);
  values.resize(static_cast<std::size_t>(store.MatrixOrder) * (store.MatrixOrder - 1) / 2, NAN);
  return values;
}

// Every certified radius covers the distance to the reference's value; the
// largest share of its radius that a distance takes shows the bound's slack.
void ExpectRadiiCover(const TReal2DArray& m, const std::string& label, double& largestShare) {
  const MatrixStore store = StoreOf(m);
  const auto plans = PlanFastSweep(store);
  if (!plans) return;
  const std::vector<Extended> reference = ReferenceValues(store);
  for (std::size_t k = 0; k < plans->size(); ++k) {
    const FastPairPlan& plan = (*plans)[k];
    if (plan.kind != FastPairKind::FromInverse || std::isnan(reference[k])) continue;
    const Extended distance = std::fabs(plan.p - reference[k]);
    ASSERT_LE(distance, plan.radius) << label << " pair " << k << "\n" << MatrixText(m);
    largestShare = std::max(largestShare, static_cast<double>(distance / plan.radius));
  }
}

TEST(FastEngineBound, CoversTheReferenceValues) {
  double largestShare = 0;
  for (int order = 3; order <= 30; order += 3) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      ExpectRadiiCover(CorrelationOfData(order + 3, order, seed), Label("few samples", order, seed),
                       largestShare);
      ExpectRadiiCover(RandomCorrelationMatrix(order, seed), Label("correlation", order, seed), largestShare);
      ExpectRadiiCover(NearlyDependent(order, 1e-7, seed), Label("nearly dependent", order, seed),
                       largestShare);
      ExpectRadiiCover(RandomAsymmetric(order, 1.0, seed), Label("asymmetric", order, seed), largestShare);
      ExpectRadiiCover(RandomSymmetric(order, 0.9, seed), Label("indefinite", order, seed), largestShare);
      ExpectRadiiCover(MixedScales(RandomCorrelationMatrix(order, seed), 20, seed),
                       Label("mixed", order, seed), largestShare);
    }
  }
  RecordProperty("largest_share_of_radius", std::to_string(largestShare));
  EXPECT_LT(largestShare, 0.1);
}

// The cofactors behind the decisions that need no rendering.
TEST(FastEngineBound, DecisionsMatchTheReferenceCofactors) {
  for (int order = 3; order <= 20; ++order) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      for (const TReal2DArray& m :
           {RandomSymmetric(order, 0.9, seed), WithIdentityBlock(order, order / 2, seed)}) {
        const MatrixStore store = StoreOf(m);
        const auto plans = PlanFastSweep(store);
        ASSERT_TRUE(plans.has_value()) << MatrixText(m);
        std::size_t k = 0;
        for (int i = 1; i < order; ++i) {
          for (int j = 0; j < i; ++j, ++k) {
            const FastPairKind kind = (*plans)[k].kind;
            if (kind == FastPairKind::InvalidSquareRoot) {
              EXPECT_LT(Cofactor(store, i, i) * Cofactor(store, j, j), 0) << i << ", " << j << "\n"
                                                                          << MatrixText(m);
            } else if (kind == FastPairKind::ExactZero) {
              EXPECT_EQ(Cofactor(store, i, j), 0) << i << ", " << j << "\n" << MatrixText(m);
            }
          }
        }
      }
    }
  }
}

// The identity with tiny entries off the diagonal, in the shape the fuzzer
// found: a full first row and a few entries below it in the first column.
// Eliminating a minor multiplies two of them into a pivot: below 2^-1024,
// whose reciprocal overflows, for scales from about 1e-154 to 1e-162, and an
// exact zero below. The last `apart` variables stand apart from all others.
TReal2DArray IdentityWithTinyEntries(int order, double scale, int apart, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  TReal2DArray m(order, std::vector<double>(order, 0.0));
  const int joined = order - apart;
  for (int k = 0; k < order; ++k) m[k][k] = 1;
  for (int k = 1; k < joined; ++k) {
    m[0][k] = scale * Uniform(engine, -1, 1);
    if (engine() % 3 == 0) m[k][0] = scale * Uniform(engine, -1, 1);
  }
  return m;
}

// The cofactors behind every pair that the plan does not leave to the
// reference are computed by the reference method without failing: an
// overflow in one of their factorisations would be the reference's failure.
void ExpectReliedOnCofactorsComputable(const TReal2DArray& m, const std::string& label) {
  const MatrixStore store = StoreOf(m);
  const auto plans = PlanFastSweep(store);
  if (!plans) return;
  std::size_t k = 0;
  for (int i = 1; i < store.MatrixOrder; ++i) {
    for (int j = 0; j < i; ++j, ++k) {
      if ((*plans)[k].kind == FastPairKind::Reference) continue;
      for (const auto& [a, b] : {std::pair(i, j), std::pair(i, i), std::pair(j, j)}) {
        EXPECT_NO_THROW(Cofactor(store, a, b)) << label << " C(" << a << ", " << b << ")\n" << MatrixText(m);
      }
    }
  }
}

struct FastRun {
  RecordingConsumer consumer;
  SweepProgress progress;
  FastSweepStats stats;
  std::string failure;
};

FastRun RunFast(const TReal2DArray& m) {
  FastRun run;
  try {
    RunFastSweep(StoreOf(m), run.consumer, run.progress, &run.stats);
  } catch (const Error& e) {
    run.failure = e.message();
  }
  return run;
}

std::vector<std::string> RenderedPartials(const FastRun& run) {
  std::vector<std::string> cells;
  for (const Extended p : Partials(run.consumer)) cells.push_back(Rendered(p));
  return cells;
}

TEST(FastEngine, WorkedExampleFromTheInverseAlone) {
  const FastRun run = RunFast({{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(CallIndices(run.consumer), ExpectedCalls(3, 3, 0));
  EXPECT_EQ(RenderedPartials(run), (std::vector<std::string>{"0.589", "-0.144", "0.485"}));
  EXPECT_EQ(run.stats.certifiedPairs, 3);
  EXPECT_EQ(run.stats.referencePairs, 0);
  EXPECT_EQ(Rendered(KmoQuotient(run.progress.sums)), "0.519");
}

// S_r is the reference's to the bit, S_all within its drift, and a
// well-conditioned matrix needs no reference computation at all.
TEST(FastEngine, WellConditionedNeedsNoFallBack) {
  const MatrixStore store = StoreOf(RandomCorrelationMatrix(40, 11));
  RecordingConsumer fastValues, referenceValues;
  SweepProgress fast, reference;
  FastSweepStats stats;
  RunFastSweep(store, fastValues, fast, &stats);
  RunReferenceSweep(store, referenceValues, reference, 1);
  EXPECT_EQ(stats.referencePairs, 0);
  EXPECT_EQ(stats.certifiedPairs, 40 * 39 / 2);
  EXPECT_FALSE(stats.exactSums);
  EXPECT_EQ(fast.sums.sumR, reference.sums.sumR);
  EXPECT_NEAR(static_cast<double>(fast.sums.sumAll / reference.sums.sumAll), 1.0, 1e-12);
}

// p(2, 1) within an ulp of 0.0625, a tie: that pair alone is the reference's.
TEST(FastEngine, ValueOnATieComesFromTheReference) {
  const auto plans = PlanFastSweep(StoreOf(PartialNear(0.0625, 0.3, -0.2)));
  ASSERT_TRUE(plans.has_value());
  EXPECT_EQ((*plans)[0].kind, FastPairKind::FromInverse);
  EXPECT_EQ((*plans)[1].kind, FastPairKind::FromInverse);
  EXPECT_EQ((*plans)[2].kind, FastPairKind::Reference);
}

// Two variables: the reference's own exact values, p = r and KMO = 1/2.
TEST(FastEngine, TwoVariablesAreTheReferencesExactly) {
  const FastRun run = RunFast(TwoByTwo(1.0 / 16));
  EXPECT_EQ(run.stats.referencePairs, 1);
  EXPECT_EQ(Partials(run.consumer), std::vector<Extended>{0.0625L});
  EXPECT_EQ(KmoQuotient(run.progress.sums), 0.5L);
}

// Every p of an identity is an exact zero without any factorisation of a
// minor; S_all is then exactly zero and the KMO quotient fails.
TEST(FastEngine, IdentityGivesExactZerosAndFailingKmo) {
  TReal2DArray identity(6, std::vector<double>(6, 0.0));
  for (int k = 0; k < 6; ++k) identity[k][k] = 1;
  const FastRun run = RunFast(identity);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.stats.referencePairs, 0);
  EXPECT_EQ(RenderedPartials(run), std::vector<std::string>(15, "0.000"));
  EXPECT_EQ(run.progress.sums.sumAll, 0);
  ExpectInvalid([&] { KmoQuotient(run.progress.sums); });
}

// c_2 = -1.25 against c_0 = 0.75: certainly negative, so the fast engine
// fails at (2, 0) as the reference does, having handed over (1, 0) only.
TEST(FastEngine, CertainlyNegativeProductFailsAtItsPair) {
  const FastRun run = RunFast({{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}});
  EXPECT_EQ(run.failure, "Invalid floating point operation");
  EXPECT_EQ(run.progress.failedPair, std::make_pair(2, 0));
  EXPECT_EQ(CallIndices(run.consumer), ExpectedCalls(3, 2, 0));
  EXPECT_EQ(RenderedPartials(run), std::vector<std::string>{"1.650"});
  EXPECT_EQ(run.stats.referencePairs, 0);
}

// Variables 0 and 1 form an asymmetric pair (p = a above, r = b below) and
// variable 2 stands apart, so KMO = b^2 / (a^2 + b^2), within an ulp of
// 0.8125: the quotient needs the reference's S_all, recomputed after the sweep.
TEST(FastEngine, KmoOnATieGetsTheReferenceSums) {
  const double a = std::sqrt(3.0) / 4, b = std::sqrt(13.0) / 4;
  const MatrixStore store = StoreOf({{1, a, 0}, {b, 1, 0}, {0, 0, 1}});
  RecordingConsumer ignored;
  SweepProgress fast, reference;
  FastSweepStats stats;
  RunFastSweep(store, ignored, fast, &stats);
  RunReferenceSweep(store, ignored, reference, 1);
  EXPECT_EQ(stats.certifiedPairs, 3);
  EXPECT_TRUE(stats.exactSums);
  EXPECT_EQ(fast.sums.sumAll, reference.sums.sumAll);
  EXPECT_EQ(fast.sums.sumR, reference.sums.sumR);
}

// Condition numbers where the inverse certifies most pairs and leaves the
// rest to the reference method (the tighter radii of the planner among
// them): every certified radius covers the reference's value, and the report
// is the reference's.
TEST(FastEngine, IllConditionedSplitsBetweenBothPaths) {
  double largestShare = 0;
  for (const std::uint64_t seed : {1, 2}) {
    const TReal2DArray m = Conditioned(64, 1e7, seed);
    const FastRun run = RunFast(m);
    EXPECT_GT(run.stats.certifiedPairs, 64 * 63 / 2 * 3 / 4) << Label("conditioned", 64, seed);
    EXPECT_GT(run.stats.referencePairs, 0) << Label("conditioned", 64, seed);
    // Every value the reference computed is counted once, under one reason.
    const ReferenceUse& use = run.stats.reference;
    EXPECT_FALSE(use.wholeSweep);
    EXPECT_GE(use.pairs, run.stats.referencePairs + run.stats.sumReferencePairs);
    EXPECT_EQ(use.pairs, use.nearBoundary + use.uncertainCofactors + use.possibleOverflow + use.exactSums +
                             use.twoVariables);
    EXPECT_GT(use.nearBoundary, 0);
    ExpectSameReport(m, Label("conditioned", 64, seed));
    ExpectRadiiCover(m, Label("conditioned", 64, seed), largestShare);
  }
  RecordProperty("largest_share_of_radius", std::to_string(largestShare));
}

// The KMO value near a rendering boundary against the spread of many wide
// radii: the sums take the reference's p of the widest ones only, and
// render as the reference's.
TEST(FastEngine, IllConditionedKmoTakesTheWidestPairsFromTheReference) {
  // clang-format off
  const struct { int order; double condition; std::uint64_t seed; } cases[] = {
      {24, 3e7, 2}, {32, 1e7, 4}, {48, 1e7, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    const TReal2DArray m = Conditioned(c.order, c.condition, c.seed);
    const std::string label = Label("conditioned", c.order, c.seed);
    const FastRun run = RunFast(m);
    EXPECT_GT(run.stats.sumReferencePairs, 0) << label;
    EXPECT_LT(run.stats.sumReferencePairs, run.stats.certifiedPairs) << label;
    EXPECT_FALSE(run.stats.exactSums) << label;
    ExpectSameReport(m, label);
  }
}

TEST(FastEngine, OutsideTheBoundsTheReferenceRunsEverything) {
  const TReal2DArray wellConditioned = RandomCorrelationMatrix(5, 3);
  // clang-format off
  const struct {
    const char* what;
    TReal2DArray m;
  } cases[] = {
      {"duplicated variable", Duplicated(5, 1, 3, 2)},
      {"exactly singular of rank N - 2", ExactLowRank(5, 3, 1)},
      {"entries beyond 2^48", Scaled(wellConditioned, 0x1p49)},
      {"a subnormal entry", [&] {
         TReal2DArray m = wellConditioned;
         m[2][1] = 0x1p-1060;
         return m;
       }()},
      {"order 1", {{1}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(RunFast(c.m).stats.wholesale) << c.what;
    EXPECT_FALSE(PlanFastSweep(StoreOf(c.m)).has_value()) << c.what;
  }
  EXPECT_FALSE(RunFast(wellConditioned).stats.wholesale);
  // Rank N - 1 is inside: its cofactors come from a regular principal minor.
  const TReal2DArray rankNMinusOne = ExactLowRank(5, 4, 1);
  EXPECT_FALSE(RunFast(rankNMinusOne).stats.wholesale);
  ExpectSameReport(rankNMinusOne, "exactly singular of rank N - 1");
}

// Where a minor's factorisation overflows, the fast engine fails at the
// reference's pair; where it hands a pair over, its minors are truly safe.
TEST(FastEngine, TinyEntriesFailWhereTheReferenceFails) {
  int overflows = 0;
  for (const double scale : {1e-100, 1e-151, 1e-155, 1e-160, 1e-200}) {
    for (int order = 3; order <= 8; ++order) {
      for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        for (const int apart : {0, 1, order / 2}) {
          const TReal2DArray m = IdentityWithTinyEntries(order, scale, apart, seed);
          const std::string label = Label("tiny", order, seed) + " scale " +
                                    std::to_string(std::log10(scale)) + " apart " + std::to_string(apart);
          ExpectSameReport(m, label);
          ExpectReliedOnCofactorsComputable(m, label);
          RecordingConsumer ignored;
          SweepProgress progress;
          try {
            RunReferenceSweep(StoreOf(m), ignored, progress, 1);
          } catch (const Error& e) {
            overflows += e.message() == "Floating point overflow";
          }
        }
      }
    }
  }
  EXPECT_GT(overflows, 20);  // the family reaches the failure it is about
}

// Variables standing apart give exact zeros whose factorisations are safe by
// structure, also among correlated variables: nothing is left to the
// reference, and the reference agrees.
TEST(FastEngine, VariablesStandingApartNeedNoReference) {
  for (const int order : {5, 12, 40}) {
    for (const int apart : {1, order / 2, order - 1}) {
      const TReal2DArray m = WithIdentityBlock(order, apart, 7);
      const FastRun run = RunFast(m);
      EXPECT_EQ(run.stats.referencePairs, 0) << Label("apart", order, apart);
      ExpectSameReport(m, Label("apart", order, apart));
      ExpectReliedOnCofactorsComputable(m, Label("apart", order, apart));
    }
  }
}

// Items beside their total: rank N - 1, no inverse to bound, yet every
// minor regular. The cofactors come from a regular principal minor; nearly
// every pair is certified, each within its radius of the reference's, and
// the report is the reference's.
TEST(FastEngine, ItemsWithTheirTotalFromARegularMinor) {
  double largestShare = 0;
  for (const std::uint64_t seed : {1, 2, 3}) {
    const TReal2DArray m = ItemsAndTotal(48, seed);
    const FastRun run = RunFast(m);
    EXPECT_FALSE(run.stats.wholesale) << Label("items and total", 48, seed);
    EXPECT_GT(run.stats.certifiedPairs, 48 * 47 / 2 * 9 / 10) << Label("items and total", 48, seed);
    ExpectSameReport(m, Label("items and total", 48, seed));
    ExpectRadiiCover(m, Label("items and total", 48, seed), largestShare);
  }
  RecordProperty("largest_share_of_radius", std::to_string(largestShare));
}

}  // namespace
}  // namespace qalt::testing
