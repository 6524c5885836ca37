// The anti-image matrices and the adequacy from the inverse, against hand
// computation, R's psych and the report's own per-variable adequacy.
#include <cmath>

#include <gtest/gtest.h>

#include "stats/factorability/anti_image.h"
#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/inverse_adequacy.h"
#include "tests/stats/psych_reference.h"
#include "tests/stats/random_correlation.h"

namespace qalt::testing {
namespace {

void ExpectMatrixNear(const TReal2DArray& actual, const std::vector<double>& rowMajor, double tolerance) {
  const std::size_t n = actual.size();
  ASSERT_EQ(rowMajor.size(), n * n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(actual[i].size(), n);
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_NEAR(actual[i][j], rowMajor[i * n + j], tolerance) << "(" << i + 1 << ", " << j + 1 << ")";
    }
  }
}

// Two variables: R^-1 = [[1, -r], [-r, 1]] / (1 - r^2), so q_12 = -r (1 - r^2),
// q_ii = 1 - r^2, the anti-image correlation is -r and both MSAs are
// r^2 / (r^2 + r^2) = 1/2.
TEST(AntiImage, TwoVariablesByHand) {
  const Outcome<AntiImage> image = AntiImageMatrices({{1, .6}, {.6, 1}});
  ASSERT_TRUE(image.ok());
  ExpectMatrixNear(image.value().covariance, {.64, -.6 * .64, -.6 * .64, .64}, 1e-15);
  ExpectMatrixNear(image.value().correlation, {.5, -.6, -.6, .5}, 1e-15);
  EXPECT_NEAR(*image.value().adequacy.kmo, .5, 1e-15);
}

// Three variables from their cofactors: det = 0.62, C11 = .84, C22 = .91,
// C33 = .75, C12 = -.38, C13 = -.1, C23 = -.25. Then r^ij = C_ij / det,
// q_ij = C_ij det / (C_ii C_jj), and the partial correlation is
// -C_ij / sqrt(C_ii C_jj).
TEST(AntiImage, ThreeVariablesFromCofactors) {
  const double det = .62, c11 = .84, c22 = .91, c33 = .75, c12 = -.38, c13 = -.1, c23 = -.25;
  const Outcome<AntiImage> image = AntiImageMatrices(SmallReference().r);
  ASSERT_TRUE(image.ok());
  const double q12 = c12 * det / (c11 * c22), q13 = c13 * det / (c11 * c33), q23 = c23 * det / (c22 * c33);
  ExpectMatrixNear(image.value().covariance, {det / c11, q12, q13, q12, det / c22, q23, q13, q23, det / c33},
                   1e-15);
  const double p12 = -c12 / std::sqrt(c11 * c22), p13 = -c13 / std::sqrt(c11 * c33),
               p23 = -c23 / std::sqrt(c22 * c33);
  const double msa1 = (.25 + .09) / (.25 + .09 + p12 * p12 + p13 * p13);
  const double msa2 = (.25 + .16) / (.25 + .16 + p12 * p12 + p23 * p23);
  const double msa3 = (.09 + .16) / (.09 + .16 + p13 * p13 + p23 * p23);
  ExpectMatrixNear(image.value().correlation, {msa1, -p12, -p13, -p12, msa2, -p23, -p13, -p23, msa3}, 1e-15);
  const double kmo = (.25 + .09 + .16) / (.25 + .09 + .16 + p12 * p12 + p13 * p13 + p23 * p23);
  EXPECT_NEAR(*image.value().adequacy.kmo, kmo, 1e-15);
}

TEST(AntiImage, AgreesWithPsych) {
  for (const PsychReference& ref : {SmallReference(), ThurstoneReference()}) {
    SCOPED_TRACE(ref.name);
    const Outcome<AntiImage> image = AntiImageMatrices(ref.r);
    ASSERT_TRUE(image.ok());
    ExpectMatrixNear(image.value().covariance, ref.imageCovariance, 1e-10);
    std::vector<double> correlation = ref.imageCorrelation;
    const std::size_t n = ref.msa.size();
    for (std::size_t i = 0; i < n; ++i) correlation[i * n + i] = ref.msa[i];
    ExpectMatrixNear(image.value().correlation, correlation, 1e-10);
    EXPECT_NEAR(*image.value().adequacy.kmo, ref.kmo, 1e-10);
  }
}

// Only the lower triangle counts, as in the report's sums.
TEST(AntiImage, UpperTriangleIsIgnored) {
  TReal2DArray skewed = SmallReference().r;
  skewed[0][1] = .9;
  skewed[1][2] = -.2;
  const Outcome<AntiImage> a = AntiImageMatrices(skewed);
  const Outcome<AntiImage> b = AntiImageMatrices(SmallReference().r);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().correlation, b.value().correlation);
}

// A variable uncorrelated with all others has no MSA (0 / 0): none in the
// adequacy, 0 on the anti-image diagonal, the others unaffected.
TEST(InverseAdequacy, UncorrelatedVariableHasNoAdequacy) {
  const Outcome<InverseAdequacy> adequacy = InverseAdequacyOf({{1, .5, 0}, {.5, 1, 0}, {0, 0, 1}});
  ASSERT_TRUE(adequacy.ok());
  EXPECT_NEAR(*adequacy.value().msa[0], .5, 1e-15);
  EXPECT_NEAR(*adequacy.value().msa[1], .5, 1e-15);
  EXPECT_FALSE(adequacy.value().msa[2].has_value());
  EXPECT_NEAR(*adequacy.value().kmo, .5, 1e-15);
  const Outcome<InverseAdequacy> identity = InverseAdequacyOf({{1, 0}, {0, 1}});
  ASSERT_TRUE(identity.ok());
  EXPECT_FALSE(identity.value().kmo.has_value());
}

// At order 200 the inverse route still agrees with the R^-1 R = I check.
TEST(InverseAdequacy, InverseOfALargeMatrixIsAccurate) {
  TReal2DArray data = RandomData(800, 200, 17);
  CentreColumns(data);
  const TReal2DArray r = CorrelationOf(data);
  const Outcome<InvertedCorrelation> inverse = InvertCorrelation(r);
  ASSERT_TRUE(inverse.ok());
  Extended worst = 0;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      Extended sum = 0;
      for (int k = 0; k < 200; ++k) sum += static_cast<Extended>(r[i][k]) * inverse.value().inverse(k, j);
      worst = std::max(worst, std::fabs(sum - (i == j ? 1 : 0)));
    }
  }
  EXPECT_LT(worst, 1e-15L);
}

// The factor and the inverse one sum at a time, each in rising order: the
// roundings that the anti-image values written to 17 digits rest on.
struct PlainInverse {
  ExtendedSquare lower, inverse;
};

PlainInverse OneSumAtATime(const ExtendedSquare& r) {
  const int n = r.order;
  ExtendedSquare l(n), v(n), s(n);
  for (int k = 0; k < n; ++k) {
    Extended pivot = r(k, k);
    for (int t = 0; t < k; ++t) pivot -= l(k, t) * l(k, t);
    l(k, k) = std::sqrt(pivot);
    for (int i = k + 1; i < n; ++i) {
      Extended sum = r(i, k);
      for (int t = 0; t < k; ++t) sum -= l(i, t) * l(k, t);
      l(i, k) = sum / l(k, k);
    }
  }
  for (int j = 0; j < n; ++j) {
    v(j, j) = 1 / l(j, j);
    for (int i = j + 1; i < n; ++i) {
      Extended sum = 0;
      for (int t = j; t < i; ++t) sum -= l(i, t) * v(t, j);
      v(i, j) = sum / l(i, i);
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      Extended sum = 0;
      for (int k = i; k < n; ++k) sum += v(k, i) * v(k, j);
      s(i, j) = s(j, i) = sum;
    }
  }
  return {l, s};
}

// Orders around the groups of sums run side by side and the threads the
// larger ones take: every entry is the plain loops', to the bit.
TEST(InverseAdequacy, FactorAndInverseAreThoseOfOneSumAtATime) {
  for (const int order : {1, 2, 3, 4, 5, 6, 7, 9, 130}) {
    TReal2DArray data = RandomData(4 * order + 8, order, 40 + order);
    CentreColumns(data);
    const Outcome<ExtendedSquare> r = CorrelationFromLower(CorrelationOf(data));
    ASSERT_TRUE(r.ok()) << order;
    const PlainInverse plain = OneSumAtATime(r.value());
    const Outcome<CholeskyFactor> factor = FactoriseCorrelation(r.value());
    ASSERT_TRUE(factor.ok()) << order;
    EXPECT_EQ(factor.value().lower.values, plain.lower.values) << order;
    EXPECT_EQ(InverseFromFactor(factor.value()).values, plain.inverse.values) << order;
    const Outcome<InvertedCorrelation> inverted = InvertCorrelation(CorrelationOf(data));
    ASSERT_TRUE(inverted.ok()) << order;
    EXPECT_EQ(inverted.value().inverse.values, plain.inverse.values) << order;
  }
}

// A variable whose correlations are far below double's normal range: placed
// first, its column of L^-1 has values that two doubles cannot hold; placed
// last, its row of L has them. Either way each entry is the plain loops'.
TReal2DArray WithFaintVariable(int order, bool first) {
  TReal2DArray data = RandomData(4 * order + 8, order, 70 + order);
  CentreColumns(data);
  TReal2DArray r = CorrelationOf(data);
  const int faint = first ? 0 : order - 1;
  for (int k = 0; k < order; ++k) {
    if (k != faint) r[faint][k] = r[k][faint] = r[faint][k] * 1e-309;
  }
  return r;
}

TEST(InverseAdequacy, ValuesBelowDoubleRangeAreThoseOfOneSumAtATime) {
  for (const int order : {3, 6, 130}) {
    for (const bool first : {true, false}) {
      const TReal2DArray m = WithFaintVariable(order, first);
      const Outcome<ExtendedSquare> r = CorrelationFromLower(m);
      ASSERT_TRUE(r.ok()) << order;
      const PlainInverse plain = OneSumAtATime(r.value());
      const Outcome<CholeskyFactor> factor = FactoriseCorrelation(r.value());
      ASSERT_TRUE(factor.ok()) << order;
      EXPECT_EQ(factor.value().lower.values, plain.lower.values) << order << first;
      EXPECT_EQ(InverseFromFactor(factor.value()).values, plain.inverse.values) << order << first;
      const Outcome<InvertedCorrelation> inverted = InvertCorrelation(m);
      ASSERT_TRUE(inverted.ok()) << order;
      EXPECT_EQ(inverted.value().inverse.values, plain.inverse.values) << order << first;
    }
  }
}

// The first pivot not above the floor refuses, wherever the rows that wait
// for it are computed; here variable `copy` repeats variable `of`.
TEST(InverseAdequacy, TheFirstSingularPivotRefuses) {
  struct Case {
    int order, of, copy;
  };
  for (const Case c : {Case{5, 1, 3}, Case{130, 7, 100}, Case{130, 120, 129}}) {
    TReal2DArray data = RandomData(4 * c.order + 8, c.order, 90 + c.order);
    for (auto& row : data) row[c.copy] = row[c.of];
    CentreColumns(data);
    const Outcome<InvertedCorrelation> inverted = InvertCorrelation(CorrelationOf(data));
    ASSERT_FALSE(inverted.ok()) << c.order;
    EXPECT_EQ(inverted.refusal().kind, RefusalKind::NotPositiveDefinite) << c.order;
    EXPECT_EQ(inverted.refusal().row, c.copy) << c.order;
  }
}

}  // namespace
}  // namespace qalt::testing
