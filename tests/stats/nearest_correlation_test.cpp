// Smoothing to the nearest correlation matrix: Higham's own example, the
// properties of every result, and the limits of the iteration.
#include <cmath>

#include <gtest/gtest.h>

#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/nearest_correlation.h"
#include "tests/stats/psych_reference.h"
#include "tests/stats/random_correlation.h"

namespace qalt::testing {
namespace {

// A correlation matrix, positive definite by the long-double factorisation.
void ExpectProperCorrelation(const TReal2DArray& m) {
  const std::size_t n = m.size();
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(m[i][i], 1);
    for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(m[i][j], m[j][i]);
  }
  const Outcome<ExtendedSquare> r = CorrelationFromLower(m);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(FactoriseCorrelation(r.value()).ok());
}

double FrobeniusDistance(const TReal2DArray& a, const TReal2DArray& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a.size(); ++j) sum += (a[i][j] - b[i][j]) * (a[i][j] - b[i][j]);
  }
  return std::sqrt(sum);
}

// Higham (2002), section 4: A = [1 1 0; 1 1 1; 0 1 1] has the nearest
// correlation matrix with 0.7607 and 0.1573 (to four decimals there). The
// 17-digit values come from the same iteration with a zero eigenvalue floor
// written in R 4.2.2 (eigen(symmetric = TRUE), tolerance 1e-15, 41
// iterations); the floor of 3e-10 here moves them by less than 1e-8.
TEST(NearestCorrelation, HighamsExample) {
  const TReal2DArray a = {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  const Outcome<Smoothing> s = NearestCorrelation(a);
  ASSERT_TRUE(s.ok());
  const Smoothing& smooth = s.value();
  EXPECT_NEAR(smooth.matrix[0][1], 0.76068985340228468, 1e-8);
  EXPECT_NEAR(smooth.matrix[1][2], 0.76068985340228334, 1e-8);
  EXPECT_NEAR(smooth.matrix[0][2], 0.15729810613837553, 1e-8);
  ExpectProperCorrelation(smooth.matrix);
  EXPECT_TRUE(smooth.converged);
  EXPECT_GT(smooth.iterations, 1);
  // The largest change is at (1, 2) or (2, 3) by symmetry; the first in row
  // order is reported, (0, 1) from 0, with 1 - 0.7607 (or 0.1573 at (0, 2),
  // which is smaller).
  EXPECT_EQ(smooth.row, 0);
  EXPECT_EQ(smooth.column, 1);
  EXPECT_NEAR(smooth.maxChange, 1 - 0.76068985340228468, 1e-8);
  EXPECT_DOUBLE_EQ(smooth.eigenvalueFloor, 3e-10);
}

// Without Dykstra's correction the projections still end at a correlation
// matrix, but not at the nearest one: against the plain clip-and-rescale
// (one projection of each kind) the result must be nearer.
TEST(NearestCorrelation, NearerThanOneClipAndRescale) {
  const TReal2DArray a = {{1, .9, .7, -.6}, {.9, 1, .95, .3}, {.7, .95, 1, .1}, {-.6, .3, .1, 1}};
  const Outcome<Smoothing> nearest = NearestCorrelation(a);
  SmoothingOptions once;
  once.maxIterations = 1;
  const Outcome<Smoothing> rough = NearestCorrelation(a, once);
  ASSERT_TRUE(nearest.ok() && rough.ok());
  EXPECT_FALSE(rough.value().converged);
  EXPECT_EQ(rough.value().iterations, 1);
  ExpectProperCorrelation(rough.value().matrix);
  ExpectProperCorrelation(nearest.value().matrix);
  EXPECT_LT(FrobeniusDistance(nearest.value().matrix, a), FrobeniusDistance(rough.value().matrix, a));
}

TEST(NearestCorrelation, ProperMatrixIsLeftAlone) {
  const Outcome<Smoothing> s = NearestCorrelation(ThurstoneMatrix());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().iterations, 0);
  EXPECT_EQ(s.value().maxChange, 0);
  EXPECT_EQ(s.value().matrix, ThurstoneMatrix());
}

// The change is measured against the matrix as given, both triangles.
TEST(NearestCorrelation, AsymmetryCountsAsChange) {
  TReal2DArray r = ThurstoneMatrix();
  r[2][5] = .5;  // the lower (5, 2) is .443
  const Outcome<Smoothing> s = NearestCorrelation(r);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().iterations, 0);
  EXPECT_NEAR(s.value().maxChange, .5 - .443, 1e-15);
  EXPECT_EQ(s.value().row, 2);
  EXPECT_EQ(s.value().column, 5);
}

// A matrix pieced together from pairwise correlations of a large order: the
// result is a proper correlation matrix and the stopping rule is met.
TEST(NearestCorrelation, IndefiniteMatrixOfOrder60) {
  TReal2DArray data = RandomData(40, 60, 11);  // fewer samples than variables: singular
  CentreColumns(data);
  TReal2DArray r = CorrelationOf(data);
  for (int i = 1; i < 60; i += 3) r[i][i - 1] = r[i - 1][i] = -r[i][i - 1];
  ASSERT_FALSE(InvertCorrelation(r).ok());
  const Outcome<Smoothing> s = NearestCorrelation(r);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.value().converged) << s.value().iterations;
  ExpectProperCorrelation(s.value().matrix);
  EXPECT_GT(s.value().maxChange, 0);
  EXPECT_LT(s.value().maxChange, 1);
}

TEST(NearestCorrelation, StopsWhenCancelled) {
  SmoothingOptions options;
  int asked = 0;
  options.cancelled = [&asked] { return ++asked == 3; };
  const Outcome<Smoothing> s = NearestCorrelation({{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, options);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.refusal().kind, RefusalKind::Cancelled);
  EXPECT_EQ(asked, 3);
}

TEST(NearestCorrelation, RefusesMeaninglessOptions) {
  const auto with = [](double tolerance, int iterations, std::optional<double> floor) {
    SmoothingOptions o;
    o.tolerance = tolerance;
    o.maxIterations = iterations;
    o.eigenvalueFloor = floor;
    return o;
  };
  const SmoothingOptions cases[] = {with(0, 10, {}),    with(std::nan(""), 10, {}), with(1e-12, 0, {}),
                                    with(1e-12, 10, 0), with(1e-12, 10, -1),        with(1e-12, 10, 1)};
  for (const SmoothingOptions& o : cases) {
    const Outcome<Smoothing> s = NearestCorrelation({{1, 1}, {1, 1}}, o);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.refusal().kind, RefusalKind::InvalidArgument);
  }
}

}  // namespace
}  // namespace qalt::testing
