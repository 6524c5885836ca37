// Bartlett's test of sphericity and the chi-squared tail, against hand
// computation, R's psych and R's pchisq far into the tail.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "stats/factorability/bartlett_sphericity.h"
#include "stats/factorability/chi_squared_tail.h"
#include "stats/factorability/correlation_factor.h"
#include "tests/stats/psych_reference.h"

namespace qalt::testing {
namespace {

// Two variables, r = 0.6, n = 30: det R = 0.64, the multiplier is
// 30 - 1 - 9 / 6 = 27.5, and for one degree of freedom the tail is
// erfc(sqrt(chi2 / 2)).
TEST(BartlettSphericity, TwoVariablesByHand) {
  const Outcome<SphericityTest> test = BartlettSphericity({{1, .6}, {.6, 1}}, 30);
  ASSERT_TRUE(test.ok());
  const double chi2 = -27.5 * std::log(0.64);
  EXPECT_NEAR(test.value().chi2, chi2, 1e-13);
  EXPECT_EQ(test.value().df, 1);
  EXPECT_EQ(test.value().n, 30);
  EXPECT_NEAR(test.value().logDeterminant, std::log(0.64), 1e-15);
  EXPECT_NEAR(test.value().tail.pValue, std::erfc(std::sqrt(chi2 / 2)), 1e-16);
  EXPECT_FALSE(test.value().tail.pValueIsUpperBound);
}

// det R = 1 + 2 (.5)(.3)(.4) - .25 - .09 - .16 = 0.62; multiplier 49 - 11 / 6.
TEST(BartlettSphericity, ThreeVariablesByHand) {
  const Outcome<SphericityTest> test = BartlettSphericity(SmallReference().r, 50);
  ASSERT_TRUE(test.ok());
  EXPECT_NEAR(test.value().chi2, -(49 - 11.0 / 6) * std::log(0.62), 1e-12);
  EXPECT_EQ(test.value().df, 3);
}

TEST(BartlettSphericity, AgreesWithPsych) {
  for (const PsychReference& ref : {SmallReference(), ThurstoneReference()}) {
    SCOPED_TRACE(ref.name);
    const Outcome<SphericityTest> test = BartlettSphericity(ref.r, ref.n);
    ASSERT_TRUE(test.ok());
    EXPECT_NEAR(test.value().chi2, ref.chi2, 1e-10 * ref.chi2);
    EXPECT_EQ(test.value().df, ref.df);
    EXPECT_NEAR(test.value().tail.pValue, ref.pValue, 1e-10 * ref.pValue);
    EXPECT_NEAR(test.value().tail.log10PValue, ref.log10PValue, 1e-10 * std::fabs(ref.log10PValue));
  }
}

// With n = 100000 the p-value is about 10^-112782: reported as an upper
// bound with its logarithm, never as 0.
TEST(BartlettSphericity, PValueBeyondTheDoubleRange) {
  const Outcome<SphericityTest> test = BartlettSphericity(ThurstoneMatrix(), 100000);
  ASSERT_TRUE(test.ok());
  EXPECT_NEAR(test.value().chi2, kThurstoneLargeNChi2, 1e-10 * kThurstoneLargeNChi2);
  EXPECT_TRUE(test.value().tail.pValueIsUpperBound);
  EXPECT_EQ(test.value().tail.pValue, DBL_MIN);
  EXPECT_NEAR(test.value().tail.log10PValue, kThurstoneLargeNLog10P, 1e-10 * -kThurstoneLargeNLog10P);
}

TEST(BartlettSphericity, IdentityGivesZeroAndCertainty) {
  const Outcome<SphericityTest> test = BartlettSphericity({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 10);
  ASSERT_TRUE(test.ok());
  EXPECT_EQ(test.value().chi2, 0);
  EXPECT_EQ(test.value().tail.pValue, 1);
  EXPECT_EQ(test.value().tail.log10PValue, 0);
}

TEST(BartlettSphericity, RefusesWhatHasNoStatistic) {
  struct Case {
    const char* what;
    TReal2DArray r;
    std::int64_t n;
    RefusalKind kind;
  };
  const Case cases[] = {
      {"one variable", {{1}}, 100, RefusalKind::TooFewVariables},
      {"multiplier zero: 1 + 9 / 6 cases for p = 2", {{1, .6}, {.6, 1}}, 2, RefusalKind::TooFewCases},
      {"no cases", {{1, .6}, {.6, 1}}, 0, RefusalKind::TooFewCases},
      {"negative count", {{1, .6}, {.6, 1}}, -5, RefusalKind::TooFewCases},
      {"singular", {{1, 1}, {1, 1}}, 100, RefusalKind::NotPositiveDefinite},
      {"indefinite", {{1, .9, -.9}, {.9, 1, .9}, {-.9, .9, 1}}, 100, RefusalKind::NotPositiveDefinite},
      {"covariance", {{2, .5}, {.5, 1}}, 100, RefusalKind::DiagonalNotOne},
      // The counts before the factorisation, the matrix before the counts.
      {"singular, too few cases", {{1, 1}, {1, 1}}, 2, RefusalKind::TooFewCases},
      {"one variable of variance 2", {{2}}, 100, RefusalKind::DiagonalNotOne},
  };
  for (const Case& c : cases) {
    const Outcome<SphericityTest> test = BartlettSphericity(c.r, c.n);
    ASSERT_FALSE(test.ok()) << c.what;
    EXPECT_EQ(test.refusal().kind, c.kind) << c.what << ": " << RefusalText(test.refusal());
    // From an inversion shared with the other checks: the same refusal.
    const Outcome<SphericityTest> shared =
        BartlettSphericity(InvertCorrelation(c.r), static_cast<int>(c.r.size()), c.n);
    ASSERT_FALSE(shared.ok()) << c.what;
    EXPECT_EQ(RefusalText(shared.refusal()), RefusalText(test.refusal())) << c.what;
  }
}

// Values of R's pchisq(x, df, lower.tail = FALSE) and of
// pchisq(x, df, lower.tail = FALSE, log.p = TRUE) / log(10) (R 4.2.2);
// p is 0 where R's double underflows. df = 32640 is Bartlett's for 256
// variables.
TEST(ChiSquaredUpperTail, AgreesWithRFarIntoTheTail) {
  struct Case {
    double x, df, p, log10P;
  };
  const Case cases[] = {
      {0.5, 1, 0.47950012218695348, -0.31921127782572029},
      {3, 3, 0.39162517627108911, -0.40712939663358583},
      {36, 36, 0.4686476695553361, -0.32915353824888433},
      {1081.968276567256, 36, 9.5605323971379336e-204, -203.01951792250409},
      {1400, 1, 2.1010145162641344e-306, -305.67757094696975},
      {1500, 2, 0, -325.72086142743882},
      {1700, 10, 0, -358.81079901538067},
      {519735.45945583121, 36, 0, -112781.62129567342},
      {10000000, 3, 0, -2171469.0075761541},
      {40000, 32640, 1.424612116997515e-159, -158.84630336609644},
      {200000, 32640, 0, -23496.570525711373},
      {5000000, 32640, 0, -1042990.4186199309},
      {1e-08, 5, 0.99999999999999989, -2.3101124047661552e-22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("x = " + std::to_string(c.x) + ", df = " + std::to_string(c.df));
    const ChiSquaredTail tail = ChiSquaredUpperTail(c.x, c.df);
    if (c.p > 0) {
      EXPECT_FALSE(tail.pValueIsUpperBound);
      EXPECT_NEAR(tail.pValue, c.p, 1e-12 * c.p);
      EXPECT_NEAR(tail.log10PValue, c.log10P, 1e-12 * std::fabs(c.log10P));
    } else {
      EXPECT_TRUE(tail.pValueIsUpperBound);
      EXPECT_EQ(tail.pValue, DBL_MIN);
      EXPECT_NEAR(tail.log10PValue, c.log10P, 1e-12 * std::fabs(c.log10P));
    }
  }
}

// Around the smallest double, where the double p-value is subnormal: it is
// an upper bound, and the logarithm carries on smoothly.
TEST(ChiSquaredUpperTail, SubnormalTailIsAnUpperBound) {
  const ChiSquaredTail tail = ChiSquaredUpperTail(1420, 1);
  EXPECT_TRUE(tail.pValueIsUpperBound);
  EXPECT_LT(tail.log10PValue, std::log10(DBL_MIN));
  EXPECT_GT(tail.log10PValue, -330);
}

TEST(ChiSquaredUpperTail, NegativeStatisticCountsAsZero) {
  const ChiSquaredTail tail = ChiSquaredUpperTail(-1e-18, 3);
  EXPECT_EQ(tail.pValue, 1);
  EXPECT_EQ(tail.log10PValue, 0);
}

}  // namespace
}  // namespace qalt::testing
