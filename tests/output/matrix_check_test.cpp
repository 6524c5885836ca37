// The matrix diagnosis: each finding is a complete sentence that names its
// cell or value, and the determinant and condition number cover tiny and
// singular matrices.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/diagnosis_text.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/stats/diagnosis_fixtures.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::output {
namespace {

using testing::StoreOf;

std::vector<std::string> Lines(const TReal2DArray& rows) {
  return DiagnosisLines(DiagnoseMatrix(StoreOf(rows)));
}

TEST(MatrixCheck, AProperCorrelationMatrix) {
  EXPECT_EQ(Lines(testing::kWorkedExample), (std::vector<std::string>{
                                                "check: The matrix is symmetric.",
                                                "check: Every diagonal entry is 1.",
                                                "check: Every entry lies within [-1, 1].",
                                                "check: The matrix is positive definite: its smallest "
                                                "eigenvalue is 0.310012.",
                                                "check: The determinant is 0.47.",
                                                "check: The condition number (1-norm) is 8.22128.",
                                            }));
}

TEST(MatrixCheck, EveryFindingNamesItsCells) {
  const std::vector<std::string> lines = Lines({{1.25, 0.3, -0.9}, {0.7, 1, 0.5}, {-0.9, 0.2, 0.5}});
  EXPECT_EQ(lines[0],
            "check: The matrix is not symmetric: 2 pairs of mirrored cells differ, and the largest "
            "asymmetry is 0.4, between (2, 1) = 0.7 and (1, 2) = 0.3.");
  EXPECT_EQ(lines[1], "check: 2 diagonal entries are not 1: (1, 1) = 1.25 and (3, 3) = 0.5.");
  EXPECT_EQ(lines[2], "check: 1 entry lies outside [-1, 1]: (1, 1) = 1.25.");
  EXPECT_EQ(lines[3],
            "check: The matrix, judged by its symmetric part (M + M^T) / 2, is not positive definite: its "
            "smallest eigenvalue is -0.344515, and the Cholesky factorisation meets the pivot -0.778125 at "
            "variable 3, so already the sub-matrix of variables 1 to 3 is not positive definite.");
}

TEST(MatrixCheck, LongListsAreCut) {
  TReal2DArray rows(12, std::vector<double>(12, 0));
  for (int k = 0; k < 12; ++k) rows[k][k] = 2;
  EXPECT_EQ(Lines(rows)[1],
            "check: 12 diagonal entries are not 1: (1, 1) = 2, (2, 2) = 2, (3, 3) = 2, (4, 4) = 2, "
            "(5, 5) = 2, (6, 6) = 2, (7, 7) = 2, (8, 8) = 2, (9, 9) = 2, (10, 10) = 2 and 2 more.");
}

TEST(MatrixCheck, SingularAndNearlySingular) {
  // Two equal rows: an exactly zero factor.
  const std::vector<std::string> singular = Lines({{1, 1, 0.5}, {1, 1, 0.5}, {0.5, 0.5, 1}});
  EXPECT_EQ(singular[3],
            "check: The matrix is not positive definite: its smallest eigenvalue is 0 within rounding, and "
            "the Cholesky factorisation meets the pivot 0 at variable 2, so already the sub-matrix of "
            "variables 1 and 2 is not positive definite.");
  EXPECT_EQ(singular[4], "check: The determinant is 0, so the matrix is singular.");
  EXPECT_EQ(singular[5], "check: The condition number is infinite, since the matrix is singular.");
  // And which variables make it so.
  EXPECT_EQ(std::vector<std::string>(singular.begin() + 6, singular.end()),
            (std::vector<std::string>{
                "check: Variables 1 and 2 are identical: the same variable entered twice.",
                "check: The matrix has rank 2 of 3: 1 variable depends linearly on the others.",
            }));

  // r = 1 - 2^-40: det = 1 - r^2 is about 1.8e-12, the condition number 2.2e12.
  const double r = 1 - 0x1p-40;
  const std::vector<std::string> near = Lines({{1, r}, {r, 1}});
  EXPECT_EQ(near[4], "check: The determinant is 1.81899e-12 (log10 |det| = -11.7402).");
  EXPECT_EQ(
      near[5],
      "check: The condition number (1-norm) is 2.19902e+12: the matrix is ill-conditioned, and about 12 "
      "of the 16 significant digits may be lost.");

  const double closer = 1 - 0x1p-52;
  EXPECT_NE(Lines({{1, closer}, {closer, 1}})[5].find("numerically singular"), std::string::npos);
}

// The determinant of 300 factors of 1e-5 is far below the double range.
TEST(MatrixCheck, ATinyDeterminantThroughItsLogarithm) {
  TReal2DArray rows(200, std::vector<double>(200, 0));
  for (int k = 0; k < 200; ++k) rows[k][k] = k % 2 == 0 ? 1e-5 : -1e-5;
  const MatrixDiagnosis d = DiagnoseMatrix(StoreOf(rows));
  EXPECT_EQ(d.determinantSign, 1);  // an even count of negative factors
  EXPECT_NEAR(static_cast<double>(d.log10Determinant), -1000, 1e-9);
  EXPECT_EQ(DiagnosisLines(d)[4], "check: The determinant is 1e-1000 (log10 |det| = -1000).");
  rows[0][0] = -1e-5;
  EXPECT_EQ(DiagnosisLines(DiagnoseMatrix(StoreOf(rows)))[4],
            "check: The determinant is -1e-1000 (log10 |det| = -1000).");
}

// Entries at either end of the double range: the factors and the norms must
// stay finite, or the diagnosis would be lost (and once was reported as a
// shortage of memory).
TEST(MatrixCheck, EntriesAtTheEdgesOfTheDoubleRange) {
  const double huge = 1e308;
  const MatrixDiagnosis large = DiagnoseMatrix(StoreOf({{huge, -huge}, {huge, huge}}));
  EXPECT_EQ(large.determinantSign, 1);
  EXPECT_NEAR(static_cast<double>(large.log10Determinant), 616 + std::log10(2.0), 1e-9);
  ASSERT_TRUE(large.condition);
  EXPECT_NEAR(*large.condition, 2, 1e-12);  // as for (1, -1 / 1, 1)
  EXPECT_EQ(DiagnosisLines(large)[4], "check: The determinant is 2e616 (log10 |det| = 616.301).");
  // The asymmetry itself, 2e308, lies beyond the double range.
  EXPECT_EQ(DiagnosisLines(large)[0],
            "check: The matrix is not symmetric: 1 pair of mirrored cells differs, and the largest "
            "asymmetry is 2e+308, between (2, 1) = 1e+308 and (1, 2) = -1e+308.");

  const double subnormal = std::ldexp(1.0, -1030);
  const MatrixDiagnosis tiny =
      DiagnoseMatrix(StoreOf({{subnormal, 0, 0}, {0, -subnormal, 0}, {0, 0, subnormal}}));
  EXPECT_EQ(tiny.determinantSign, -1);
  EXPECT_NEAR(static_cast<double>(tiny.log10Determinant), -3090 * std::log10(2.0), 1e-9);
  ASSERT_TRUE(tiny.condition);
  EXPECT_EQ(*tiny.condition, 1);
}

TEST(MatrixCheck, NoVariables) {
  EXPECT_EQ(Lines({}),
            std::vector<std::string>{"check: There are no variables, so there is nothing to check."});
  EXPECT_EQ(Lines({{1}})[3], "check: The matrix is positive definite: its smallest eigenvalue is 1.");
}

// The findings of the diagnosis in the check's sentences: dependencies,
// names, the breaking sub-matrix, entries that are not numbers, and
// Longley's ill-conditioned matrix.
TEST(MatrixCheck, TheVariablesBehindADefect) {
  EXPECT_EQ(Lines(testing::kItemsAndSum).back(),
            "check: Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * "
            "variable 2 + 0.5 * variable 3 + 0.5 * variable 4.");
  MatrixStore named = StoreOf(testing::kDuplicatedVariable);
  named.VariableNames = {"Height", "Weight", "Age", "Weight again"};
  EXPECT_EQ(DiagnosisLines(DiagnoseMatrix(named), named)[6],
            "check: The variables Weight and Weight again are identical: the same variable entered twice.");
  EXPECT_EQ(
      Lines(testing::kIndefinite3).back(),
      "check: The sub-matrix of variables 1, 2 and 3 alone already has the negative determinant -0.512.");
  EXPECT_EQ(
      Lines(testing::Filled(256, -0.5, 1)).back(),
      "check: No sub-matrix of one, two or three variables is indefinite: the conflict involves more of "
      "them.");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::string> unreadable = Lines({{1, nan}, {0.5, 1}});
  EXPECT_EQ(unreadable[4],
            "check: The determinant cannot be computed, since not every entry is a finite number.");
  EXPECT_EQ(unreadable[5],
            "check: The condition number cannot be computed, since not every entry is a finite number.");
  EXPECT_EQ(std::vector<std::string>(unreadable.begin() + 6, unreadable.end()),
            (std::vector<std::string>{
                "check: 1 entry is not a finite number: (1, 2) = nan.",
                "check: The search for dependent variables was skipped, since not every entry is a finite "
                "number.",
            }));

  const std::vector<std::string> longley = Lines(testing::LongleyCorrelations());
  ASSERT_EQ(longley.size(), 6u);
  EXPECT_EQ(longley[3], "check: The matrix is positive definite: its smallest eigenvalue is 0.000258638.");
  EXPECT_EQ(longley[5],
            "check: The condition number (1-norm) is 31256.9, so about 4 of the 16 significant digits may be "
            "lost.");
}

}  // namespace
}  // namespace qalt::output
