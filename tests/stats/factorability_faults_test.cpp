// Every factorability function on matrices that are not proper correlation
// matrices: each returns promptly with a result free of NaN or a refusal
// that names the fault and its place; none throws or hangs.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "stats/factorability/adequacy_drop.h"
#include "stats/factorability/anti_image.h"
#include "stats/factorability/bartlett_sphericity.h"
#include "stats/factorability/inverse_adequacy.h"
#include "stats/factorability/nearest_correlation.h"

namespace qalt::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool AllFinite(const TReal2DArray& m) {
  for (const auto& row : m) {
    for (double x : row) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

bool AllFinite(const InverseAdequacy& a) {
  for (const auto& msa : a.msa) {
    if (msa && !std::isfinite(*msa)) return false;
  }
  return !a.kmo || std::isfinite(*a.kmo);
}

struct Fault {
  const char* what;
  TReal2DArray m;
  RefusalKind kind;  // what the inverse-based functions refuse with
  std::optional<int> row;
  std::optional<int> column;
};

const Fault kFaults[] = {
    {"empty", {}, RefusalKind::Empty, {}, {}},
    {"ragged", {{1, .5}, {.5}}, RefusalKind::NotSquare, 1, {}},
    {"all zeros", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, RefusalKind::DiagonalNotOne, 0, 0},
    {"NaN below", {{1, .2, .3}, {.2, 1, .4}, {.3, kNaN, 1}}, RefusalKind::NotFinite, 2, 1},
    {"NaN above", {{1, .2, kNaN}, {.2, 1, .4}, {.3, .4, 1}}, RefusalKind::NotFinite, 0, 2},
    {"infinity", {{1, .2, .3}, {.2, 1, .4}, {.3, .4, -kInf}}, RefusalKind::NotFinite, 2, 2},
    {"infinity off the diagonal", {{1, .2, .3}, {kInf, 1, .4}, {.3, .4, 1}}, RefusalKind::NotFinite, 1, 0},
    {"identical variables", {{1, .3, .3}, {.3, 1, 1}, {.3, 1, 1}}, RefusalKind::NotPositiveDefinite, 2, {}},
    {"identical and all ones", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, RefusalKind::NotPositiveDefinite, 1, {}},
    {"beyond one", {{1, 1.5}, {1.5, 1}}, RefusalKind::NotPositiveDefinite, 1, {}},
    {"huge entries", {{1, 1e300}, {1e300, 1}}, RefusalKind::NotPositiveDefinite, 1, {}},
    {"tiny diagonal", {{1e-300, 0}, {0, 1}}, RefusalKind::DiagonalNotOne, 0, 0},
};

void ExpectRefusal(const Fault& f, const Refusal& refusal, const char* function) {
  SCOPED_TRACE(std::string(function) + " on " + f.what + ": " + RefusalText(refusal));
  EXPECT_EQ(refusal.kind, f.kind);
  EXPECT_EQ(refusal.row, f.row);
  EXPECT_EQ(refusal.column, f.column);
  EXPECT_FALSE(RefusalText(refusal).empty());
}

TEST(FactorabilityFaults, InverseBasedFunctionsRefuseWithThePlace) {
  for (const Fault& f : kFaults) {
    const Outcome<SphericityTest> bartlett = BartlettSphericity(f.m, 1000);
    ASSERT_FALSE(bartlett.ok()) << f.what;
    ExpectRefusal(f, bartlett.refusal(), "Bartlett");
    const Outcome<AntiImage> image = AntiImageMatrices(f.m);
    ASSERT_FALSE(image.ok()) << f.what;
    ExpectRefusal(f, image.refusal(), "anti-image");
    const Outcome<InverseAdequacy> adequacy = InverseAdequacyOf(f.m);
    ASSERT_FALSE(adequacy.ok()) << f.what;
    ExpectRefusal(f, adequacy.refusal(), "adequacy");
    const Outcome<DropResult> drop = DropBelow(f.m, .5);
    ASSERT_FALSE(drop.ok()) << f.what;
    ExpectRefusal(f, drop.refusal(), "drop");
  }
}

// Smoothing repairs what has a nearest correlation matrix (finite and
// square) and refuses the rest with the same place.
TEST(FactorabilityFaults, SmoothingRepairsOrRefuses) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    const Outcome<Smoothing> s = NearestCorrelation(f.m);
    const bool repairable =
        f.kind == RefusalKind::DiagonalNotOne || f.kind == RefusalKind::NotPositiveDefinite;
    if (!repairable) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.refusal().kind, f.kind);
      continue;
    }
    if (!s.ok()) {
      // Only entries near the double range may overflow the projections.
      EXPECT_EQ(s.refusal().kind, RefusalKind::NumericalFailure) << RefusalText(s.refusal());
      continue;
    }
    EXPECT_TRUE(AllFinite(s.value().matrix));
    EXPECT_TRUE(std::isfinite(s.value().maxChange));
    // The smoothed matrix is one every other function accepts.
    EXPECT_TRUE(BartlettSphericity(s.value().matrix, 1000).ok());
    EXPECT_TRUE(AntiImageMatrices(s.value().matrix).ok());
  }
}

// The limits where a proper matrix still has values: identity (no
// correlation at all), a single variable, and a correlation next to 1.
TEST(FactorabilityFaults, BorderlineMatricesGiveFiniteValues) {
  const TReal2DArray cases[] = {
      {{1}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{1, 1 - 1e-9}, {1 - 1e-9, 1}},
      {{1, -1 + 1e-12, 0}, {-1 + 1e-12, 1, 0}, {0, 0, 1}},
  };
  for (const TReal2DArray& m : cases) {
    const Outcome<AntiImage> image = AntiImageMatrices(m);
    ASSERT_TRUE(image.ok()) << RefusalText(image.refusal());
    EXPECT_TRUE(AllFinite(image.value().covariance));
    EXPECT_TRUE(AllFinite(image.value().correlation));
    EXPECT_TRUE(AllFinite(image.value().adequacy));
    const Outcome<DropResult> drop = DropBelow(m, .5);
    ASSERT_TRUE(drop.ok());
    EXPECT_TRUE(AllFinite(drop.value().final));
    if (m.size() > 1) {
      const Outcome<SphericityTest> bartlett = BartlettSphericity(m, 100);
      ASSERT_TRUE(bartlett.ok());
      EXPECT_TRUE(std::isfinite(bartlett.value().chi2));
      EXPECT_GT(bartlett.value().tail.pValue, 0);
      EXPECT_TRUE(std::isfinite(bartlett.value().tail.log10PValue));
    }
  }
}

TEST(FactorabilityFaults, RefusalTextsSayWhere) {
  const Outcome<AntiImage> image = AntiImageMatrices({{1, .3, .3}, {.3, 1, 1}, {.3, 1, 1}});
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(RefusalText(image.refusal()).find("variable 3"), RefusalText(image.refusal()).find("variable"));
  EXPECT_NE(RefusalText(image.refusal()).find("variable 3"), std::string::npos);
  const Outcome<AntiImage> nan = AntiImageMatrices({{1, .2}, {kNaN, 1}});
  ASSERT_FALSE(nan.ok());
  EXPECT_NE(RefusalText(nan.refusal()).find("(2, 1)"), std::string::npos);
}

}  // namespace
}  // namespace qalt::testing
