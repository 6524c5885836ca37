// The drop procedure: its steps against the same procedure run by hand with
// R's psych, its order among ties, where it stops, and its updated inverse
// against a fresh one.
#include <cmath>

#include <gtest/gtest.h>

#include "stats/factorability/adequacy_drop.h"
#include "tests/stats/psych_reference.h"
#include "tests/stats/random_correlation.h"

namespace qalt::testing {
namespace {

TReal2DArray Submatrix(const TReal2DArray& m, const std::vector<int>& numbers) {
  TReal2DArray sub;
  for (int i : numbers) {
    sub.emplace_back();
    for (int j : numbers) sub.back().push_back(m[i - 1][j - 1]);
  }
  return sub;
}

// Steps computed by psych 2.2.9: repeat { k <- KMO(r[keep, keep]);
// i <- which.min(k$MSAi); if (k$MSAi[i] >= T || length(keep) <= 3) break;
// keep <- keep[-i] } on psych's Thurstone with T = 0.9, printing the removed
// variable, k$MSAi[i] and KMO(r[keep, keep])$MSA after it.
TEST(DropBelow, ThurstoneAgreesWithPsychStepByStep) {
  const Outcome<DropResult> drop = DropBelow(ThurstoneMatrix(), 0.9);
  ASSERT_TRUE(drop.ok());
  struct Step {
    int variable;
    double msa, kmoAfter;
  };
  const Step expected[] = {
      {7, 0.85437879322459265, 0.87613963836663766}, {4, 0.84799783519411731, 0.86336708787719563},
      {2, 0.83681021438672165, 0.8029962419910478},  {3, 0.75565364971436333, 0.77412652501667945},
      {8, 0.75568111267688876, 0.74320731479793978}, {5, 0.71284151878263946, 0.64378502071904486},
  };
  const DropResult& result = drop.value();
  ASSERT_EQ(result.steps.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE("step " + std::to_string(k + 1));
    EXPECT_EQ(result.steps[k].variable, expected[k].variable);
    EXPECT_NEAR(*result.steps[k].msa, expected[k].msa, 1e-10);
    EXPECT_NEAR(*result.steps[k].kmoAfter, expected[k].kmoAfter, 1e-10);
  }
  EXPECT_EQ(result.kept, (std::vector<int>{1, 6, 9}));
  EXPECT_EQ(result.stop, DropStop::FewestKept);
  const double finalMsa[] = {0.61691333774885315, 0.63985552850269278, 0.69036298718395528};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*result.final.msa[k], finalMsa[k], 1e-10);
  EXPECT_NEAR(*result.initial.kmo, ThurstoneReference().kmo, 1e-10);
}

// Once the unrelated fifth variable is gone, the four related ones are
// adequate.
TEST(DropBelow, StopsWhenEveryVariableIsAdequate) {
  const TReal2DArray r = {{1, .5, .4, .45, .02},
                          {.5, 1, .3, .35, 0},
                          {.4, .3, 1, .4, .01},
                          {.45, .35, .4, 1, 0},
                          {.02, 0, .01, 0, 1}};
  const Outcome<DropResult> drop = DropBelow(r, .5);
  ASSERT_TRUE(drop.ok());
  ASSERT_EQ(drop.value().steps.size(), 1u);
  EXPECT_EQ(drop.value().steps[0].variable, 5);
  EXPECT_LT(*drop.value().steps[0].msa, .5);
  EXPECT_EQ(drop.value().stop, DropStop::AllAdequate);
  EXPECT_EQ(drop.value().kept, (std::vector<int>{1, 2, 3, 4}));
  for (const auto& msa : drop.value().final.msa) EXPECT_GE(*msa, .5);
  EXPECT_EQ(drop.value().final.kmo, drop.value().steps[0].kmoAfter);
}

TEST(DropBelow, NothingBelowZero) {
  const Outcome<DropResult> drop = DropBelow(ThurstoneMatrix(), 0);
  ASSERT_TRUE(drop.ok());
  EXPECT_TRUE(drop.value().steps.empty());
  EXPECT_EQ(drop.value().kept.size(), 9u);
  EXPECT_EQ(drop.value().stop, DropStop::AllAdequate);
}

// Equal correlations make every MSA equal: the lowest number goes first,
// and the symmetry keeps them equal down to three variables.
TEST(DropBelow, TiesRemoveTheLowestNumber) {
  const double c = .3;
  TReal2DArray r(5, std::vector<double>(5, c));
  for (int i = 0; i < 5; ++i) r[i][i] = 1;
  const Outcome<DropResult> drop = DropBelow(r, 1);
  ASSERT_TRUE(drop.ok());
  ASSERT_EQ(drop.value().steps.size(), 2u);
  EXPECT_EQ(drop.value().steps[0].variable, 1);
  EXPECT_EQ(drop.value().steps[1].variable, 2);
  EXPECT_EQ(drop.value().kept, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(drop.value().stop, DropStop::FewestKept);
}

// An uncorrelated variable has no MSA; it counts as 0 and goes first.
TEST(DropBelow, UncorrelatedVariableGoesFirst) {
  const TReal2DArray r = {{1, .5, .4, 0}, {.5, 1, .3, 0}, {.4, .3, 1, 0}, {0, 0, 0, 1}};
  const Outcome<DropResult> drop = DropBelow(r, .1);
  ASSERT_TRUE(drop.ok());
  ASSERT_EQ(drop.value().steps.size(), 1u);
  EXPECT_EQ(drop.value().steps[0].variable, 4);
  EXPECT_FALSE(drop.value().steps[0].msa.has_value());
  ASSERT_TRUE(drop.value().steps[0].kmoAfter.has_value());
}

// Many steps of the updated inverse against a fresh inversion of what is left.
TEST(DropBelow, UpdatedInverseMatchesAFreshOne) {
  TReal2DArray data = RandomData(200, 60, 5);
  CentreColumns(data);
  const TReal2DArray r = CorrelationOf(data);
  const Outcome<DropResult> drop = DropBelow(r, 2);  // everything is below 2: down to three
  ASSERT_TRUE(drop.ok());
  EXPECT_EQ(drop.value().steps.size(), 57u);
  for (std::size_t k = 0; k + 1 < drop.value().steps.size(); k += 7) {
    // The variables left after step k: all but the first k + 1 removed.
    std::vector<int> left;
    for (int v = 1; v <= 60; ++v) {
      bool removed = false;
      for (std::size_t s = 0; s <= k; ++s) removed = removed || drop.value().steps[s].variable == v;
      if (!removed) left.push_back(v);
    }
    const Outcome<InverseAdequacy> fresh = InverseAdequacyOf(Submatrix(r, left));
    ASSERT_TRUE(fresh.ok());
    EXPECT_NEAR(*drop.value().steps[k].kmoAfter, *fresh.value().kmo, 1e-13) << "after step " << k + 1;
  }
  const Outcome<InverseAdequacy> last = InverseAdequacyOf(Submatrix(r, drop.value().kept));
  ASSERT_TRUE(last.ok());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*drop.value().final.msa[k], *last.value().msa[k], 1e-13);
}

TEST(DropBelow, RefusesANaNThreshold) {
  const Outcome<DropResult> drop = DropBelow(ThurstoneMatrix(), std::nan(""));
  ASSERT_FALSE(drop.ok());
  EXPECT_EQ(drop.refusal().kind, RefusalKind::InvalidArgument);
}

}  // namespace
}  // namespace qalt::testing
