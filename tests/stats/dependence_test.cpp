// The variables behind a singular or indefinite matrix: identical pairs,
// linear dependencies with their weights, the smallest eigenvalue and the
// smallest sub-matrix that breaks definiteness, against values worked out
// by hand; and an end on every input the reader accepts.

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "stats/diagnosis/diagnosis.h"
#include "tests/stats/diagnosis_fixtures.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::StoreOf;

MatrixDiagnosis Diagnose(const TReal2DArray& rows) { return DiagnoseMatrix(StoreOf(rows)); }

void ExpectTerms(const Dependency& d, int dependent, const std::vector<Term>& terms, double tolerance) {
  EXPECT_EQ(d.dependent, dependent);
  ASSERT_EQ(d.terms.size(), terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t) {
    EXPECT_EQ(d.terms[t].variable, terms[t].variable);
    EXPECT_NEAR(static_cast<double>(d.terms[t].weight), static_cast<double>(terms[t].weight), tolerance);
  }
}

TEST(Dependence, AVariableEnteredTwiceIsAnIdenticalPair) {
  const MatrixDiagnosis d = Diagnose(testing::kDuplicatedVariable);
  ASSERT_EQ(d.perfectPairs.size(), 1u);
  EXPECT_EQ(d.perfectPairs[0].first, 1);
  EXPECT_EQ(d.perfectPairs[0].second, 3);
  EXPECT_EQ(d.perfectPairs[0].r, 1);
  EXPECT_TRUE(d.perfectPairs[0].identical);
  ASSERT_EQ(d.dependencies.size(), 1u);
  ExpectTerms(d.dependencies[0], 3, {{1, 1}}, 1e-15);
  EXPECT_EQ(d.Rank(), 3);
  EXPECT_EQ(d.smallestEigenvalue, 0);
  EXPECT_FALSE(d.indefinite);
}

TEST(Dependence, APerfectNegativeCorrelationIsNotAnIdenticalPair) {
  const MatrixDiagnosis d = Diagnose({{1, 0.3, -1}, {0.3, 1, -0.3}, {-1, -0.3, 1}});
  ASSERT_EQ(d.perfectPairs.size(), 1u);
  EXPECT_EQ(d.perfectPairs[0].r, -1);
  EXPECT_FALSE(d.perfectPairs[0].identical);
  ASSERT_EQ(d.dependencies.size(), 1u);
  ExpectTerms(d.dependencies[0], 2, {{0, -1}}, 1e-15);
}

TEST(Dependence, ItemsAndTheirSum) {
  const MatrixDiagnosis exact = Diagnose(testing::kItemsAndSum);
  EXPECT_TRUE(exact.perfectPairs.empty());
  ASSERT_EQ(exact.dependencies.size(), 1u);
  ExpectTerms(exact.dependencies[0], 4, {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}}, 1e-15);
  EXPECT_EQ(exact.Rank(), 4);

  // Correlations rounded to doubles: singular within rounding all the same.
  const MatrixDiagnosis rounded = Diagnose(testing::RoundedItemsAndSum());
  ASSERT_EQ(rounded.dependencies.size(), 1u);
  const double w = 1 / std::sqrt(3.0);
  ExpectTerms(rounded.dependencies[0], 3, {{0, w}, {1, w}, {2, w}}, 1e-12);
}

// The sum entered twice: the second copy is said to repeat the first, not
// to be the items' sum once more.
TEST(Dependence, EachDependencyIsReducedToFewVariables) {
  TReal2DArray rows = testing::kItemsAndSum;
  for (auto& row : rows) row.push_back(row[4]);
  rows.push_back(rows[4]);
  const MatrixDiagnosis d = Diagnose(rows);
  ASSERT_EQ(d.dependencies.size(), 2u);
  ExpectTerms(d.dependencies[0], 4, {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}}, 1e-15);
  ExpectTerms(d.dependencies[1], 5, {{4, 1}}, 1e-15);
  EXPECT_EQ(d.Rank(), 4);
}

TEST(Dependence, AZeroVariableDependsOnNothing) {
  const MatrixDiagnosis d = Diagnose({{1, 0}, {0, 0}});
  ASSERT_EQ(d.dependencies.size(), 1u);
  ExpectTerms(d.dependencies[0], 1, {}, 0);
}

// Near, but clearly not, singular: no dependency is made up.
TEST(Dependence, NearlySingularIsNotSingular) {
  const double r = 1 - 0x1p-40;
  const MatrixDiagnosis d = Diagnose({{1, r}, {r, 1}});
  EXPECT_TRUE(d.perfectPairs.empty());
  EXPECT_TRUE(d.dependencies.empty());
  ASSERT_TRUE(d.smallestEigenvalue);
  EXPECT_NEAR(static_cast<double>(*d.smallestEigenvalue), 0x1p-40, 1e-18);
}

TEST(Definiteness, AnIndefiniteMatrixAndItsBreakingSubMatrix) {
  const MatrixDiagnosis d = Diagnose(testing::kIndefinite3);
  EXPECT_TRUE(d.indefinite);
  ASSERT_TRUE(d.smallestEigenvalue);
  EXPECT_NEAR(static_cast<double>(*d.smallestEigenvalue), -0.2, 1e-15);
  ASSERT_TRUE(d.breakingMinor);
  EXPECT_EQ(d.breakingMinor->variables, (std::vector<int>{0, 1, 2}));
  EXPECT_NEAR(static_cast<double>(d.breakingMinor->determinant), -0.2 * 1.6 * 1.6, 1e-15);
  EXPECT_TRUE(d.dependencies.empty());
}

// The smallest breaking sub-matrix, and of those the most negative.
TEST(Definiteness, TheSmallestSubMatrixIsFound) {
  struct Case {
    const char* name;
    TReal2DArray rows;
    std::vector<int> variables;
    double determinant;
  };
  const std::vector<Case> cases = {
      {"negative diagonal", {{1, 0, 0}, {0, -0.5, 0}, {0, 0, 1}}, {1}, -0.5},
      {"|r| > 1", {{1, 0.5, 0}, {0.5, 1, 1.25}, {0, 1.25, 1}}, {1, 2}, 1 - 1.5625},
      {"two pairs, the worse", {{1, 1.5, 0}, {1.5, 1, 0}, {0, 0, 1}}, {0, 1}, 1 - 2.25},
      {"a triple among four",
       {{1, 0.1, 0.1, 0.1}, {0.1, 1, 0.1, 0.1}, {0.1, 0.1, 1, -0.6}, {0.1, 0.1, -0.6, 1}},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixDiagnosis d = Diagnose(c.rows);
    if (c.variables.empty()) {
      EXPECT_FALSE(d.indefinite);  // positive definite: nothing to find
      EXPECT_FALSE(d.breakingMinor);
      continue;
    }
    EXPECT_TRUE(d.indefinite);
    ASSERT_TRUE(d.breakingMinor);
    EXPECT_EQ(d.breakingMinor->variables, c.variables);
    EXPECT_NEAR(static_cast<double>(d.breakingMinor->determinant), c.determinant, 1e-15);
  }

  // The indefinite triple within four variables.
  TReal2DArray padded = testing::kIndefinite3;
  for (auto& row : padded) row.push_back(0.1);
  padded.push_back({0.1, 0.1, 0.1, 1});
  const MatrixDiagnosis d = Diagnose(padded);
  ASSERT_TRUE(d.breakingMinor);
  EXPECT_EQ(d.breakingMinor->variables, (std::vector<int>{0, 1, 2}));
}

// Longley's data: positive definite, no dependency, and its condition number
// and smallest eigenvalue as R's eigen() and solve() give them.
TEST(Definiteness, LongleysCorrelationMatrix) {
  const MatrixDiagnosis d = Diagnose(testing::LongleyCorrelations());
  EXPECT_TRUE(d.PositiveDefinite());
  EXPECT_FALSE(d.indefinite);
  EXPECT_TRUE(d.dependencies.empty());
  EXPECT_TRUE(d.perfectPairs.empty());
  ASSERT_TRUE(d.smallestEigenvalue);
  EXPECT_NEAR(static_cast<double>(*d.smallestEigenvalue), 0.00025863803175065815, 1e-13);
  ASSERT_TRUE(d.condition);
  EXPECT_NEAR(*d.condition, 31256.889624434923, 1e-5);
  EXPECT_EQ(d.DigitsLost(), 4);
}

TEST(Definiteness, DigitsLostFromTheConditionNumber) {
  struct Case {
    double condition;
    int lost;
  };
  for (const Case c : std::vector<Case>{{1, 0}, {9.9, 0}, {10, 1}, {31256.9, 4}, {2.2e12, 12}, {1e20, 16}}) {
    MatrixDiagnosis d;
    d.condition = c.condition;
    EXPECT_EQ(d.DigitsLost(), c.lost) << c.condition;
  }
  MatrixDiagnosis singular;
  singular.determinantSign = 0;
  EXPECT_EQ(singular.DigitsLost(), 16);
}

// The screen passes a matrix only when its smallest eigenvalue is proved to
// be at least 1e-6 of its largest entry, and then the diagnosis finds nothing.
TEST(Screen, PassesWhatIsProvedSoundAndNothingElse) {
  struct Case {
    const char* name;
    TReal2DArray rows;
    bool passes;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const std::vector<Case> cases = {
      {"identity", testing::Filled(3, 0, 1), true},
      {"smallest eigenvalue 2e-6", {{1, 1 - 2e-6}, {1 - 2e-6, 1}}, true},
      {"smallest eigenvalue 0.5e-6", {{1, 1 - 0.5e-6}, {1 - 0.5e-6, 1}}, false},
      {"condition 1e3, order 256", testing::Conditioned(256, 1e3, 1), true},
      {"condition 1e9, order 64", testing::Conditioned(64, 1e9, 1), false},
      {"beyond a file's order", testing::Conditioned(300, 10, 2), true},
      {"items and their sum", testing::ItemsAndTotal(64, 3), false},
      {"indefinite", testing::kIndefinite3, false},
      {"a variable twice", testing::kDuplicatedVariable, false},
      {"an entry above 1", testing::WithEntry(testing::Filled(3, 0, 1), 1, 0, 1.5), false},
      {"not a number", testing::WithEntry(testing::Filled(3, 0, 1), 2, 1, nan), false},
      {"zeros", testing::Filled(3, 0, 0), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixStore store = StoreOf(c.rows);
    EXPECT_EQ(SurelyProperCorrelationMatrix(store), c.passes);
    if (!c.passes) continue;
    const MatrixDiagnosis d = DiagnoseMatrix(store);
    EXPECT_TRUE(d.PositiveDefinite());
    EXPECT_FALSE(d.indefinite);
    EXPECT_TRUE(d.dependencies.empty());
    EXPECT_TRUE(d.perfectPairs.empty());
  }
}

// The bounds that the pivoted factorisation proves hold the smallest
// eigenvalue, and are tight where the matrix is singular: there they spare
// the eigensolver.
TEST(Definiteness, TheFactorisationBoundsTheSmallestEigenvalue) {
  struct Case {
    const char* name;
    TReal2DArray rows;
    bool nearZero;  // bounded within 1e-14
  };
  const std::vector<Case> cases = {
      {"items and their sum", testing::ItemsAndTotal(64, 3), true},
      {"rank 5 of 40", testing::ExactLowRank(40, 5, 4), true},
      {"a variable twice", testing::kDuplicatedVariable, true},
      {"zeros", testing::Filled(3, 0, 0), true},
      {"condition 1e3", testing::Conditioned(64, 1e3, 1), false},
      {"indefinite", testing::kIndefinite3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    ExtendedMatrix s(n, std::vector<Extended>(n));
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) s[i][j] = static_cast<Extended>(c.rows[i][j]) / 2;
    }
    const EigenvalueBounds bounds = SmallestEigenvalueBounds(FactoriseWithPivoting(s));
    const std::optional<Extended> smallest = SmallestEigenvalue(s);
    ASSERT_TRUE(smallest);
    EXPECT_LE(bounds.lower, *smallest);
    EXPECT_GE(bounds.upper, *smallest);
    EXPECT_EQ(bounds.lower > -1e-14L && bounds.upper < 1e-14L, c.nearZero);
  }
}

// The findings alone, as the warnings take them, are the full diagnosis's.
TEST(Diagnosis, TheFindingsAloneAreTheFullDiagnosiss) {
  std::vector<testing::HostileMatrix> matrices = testing::HostileMatrices();
  matrices.push_back({"items and their sum", testing::ItemsAndTotal(64, 3)});
  matrices.push_back({"indefinite", testing::kIndefinite3});
  matrices.push_back({"Longley", testing::LongleyCorrelations()});
  for (const testing::HostileMatrix& m : matrices) {
    SCOPED_TRACE(m.name);
    const MatrixStore store = StoreOf(m.rows);
    const MatrixDiagnosis full = DiagnoseMatrix(store);
    const MatrixDiagnosis findings = DiagnoseMatrix(store, DiagnosisScope::Findings);
    EXPECT_EQ(findings.notFinite.size(), full.notFinite.size());
    EXPECT_EQ(findings.outsideUnitRange.size(), full.outsideUnitRange.size());
    EXPECT_EQ(findings.perfectPairs.size(), full.perfectPairs.size());
    ASSERT_EQ(findings.dependencies.size(), full.dependencies.size());
    for (std::size_t k = 0; k < full.dependencies.size(); ++k) {
      ExpectTerms(findings.dependencies[k], full.dependencies[k].dependent, full.dependencies[k].terms, 0);
    }
    EXPECT_EQ(findings.smallestEigenvalue, full.smallestEigenvalue);
    EXPECT_EQ(findings.indefinite, full.indefinite);
    EXPECT_EQ(findings.breakingMinor.has_value(), full.breakingMinor.has_value());
    EXPECT_EQ(findings.structure, full.structure);
  }
}

// The warnings' scope finds what the findings' does, but searches no
// structure in a matrix the screen proves sound, where there is none.
TEST(Diagnosis, TheWarningsScopeSkipsOnlyWhatASoundMatrixCannotHold) {
  std::vector<testing::HostileMatrix> matrices = testing::HostileMatrices();
  matrices.push_back({"items and their sum", testing::ItemsAndTotal(64, 3)});
  matrices.push_back({"indefinite", testing::kIndefinite3});
  matrices.push_back({"Longley", testing::LongleyCorrelations()});
  matrices.push_back({"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  matrices.push_back({"sound", {{1, 0.5, 0.2}, {0.5, 1, 0.3}, {0.2, 0.3, 1}}});
  int sound = 0;
  for (const testing::HostileMatrix& m : matrices) {
    SCOPED_TRACE(m.name);
    const MatrixStore store = StoreOf(m.rows);
    const MatrixDiagnosis findings = DiagnoseMatrix(store, DiagnosisScope::Findings);
    const MatrixDiagnosis warnings = DiagnoseMatrix(store, DiagnosisScope::Warnings);
    EXPECT_EQ(warnings.asymmetricPairs, findings.asymmetricPairs);
    EXPECT_EQ(warnings.diagonalNotOne.size(), findings.diagonalNotOne.size());
    EXPECT_EQ(warnings.outsideUnitRange.size(), findings.outsideUnitRange.size());
    EXPECT_EQ(warnings.notFinite.size(), findings.notFinite.size());
    EXPECT_EQ(warnings.perfectPairs.size(), findings.perfectPairs.size());
    EXPECT_EQ(warnings.dependencies.size(), findings.dependencies.size());
    EXPECT_EQ(warnings.indefinite, findings.indefinite);
    EXPECT_EQ(warnings.breakingMinor.has_value(), findings.breakingMinor.has_value());
    EXPECT_EQ(warnings.structure, findings.structure);
    if (SurelyProperCorrelationMatrix(store)) {
      ++sound;
      EXPECT_FALSE(warnings.smallestEigenvalue);
    } else {
      EXPECT_EQ(warnings.smallestEigenvalue, findings.smallestEigenvalue);
    }
  }
  EXPECT_GE(sound, 2);
}

// The summary's determinant is the full diagnosis's, digit for digit.
TEST(Diagnosis, TheDeterminantScopeIsTheFullDiagnosissDeterminant) {
  std::vector<testing::HostileMatrix> matrices = testing::HostileMatrices();
  matrices.push_back({"items and their sum", testing::ItemsAndTotal(64, 3)});
  matrices.push_back({"Longley", testing::LongleyCorrelations()});
  for (const testing::HostileMatrix& m : matrices) {
    SCOPED_TRACE(m.name);
    const MatrixStore store = StoreOf(m.rows);
    const MatrixDiagnosis full = DiagnoseMatrix(store);
    const MatrixDiagnosis determinant = DiagnoseMatrix(store, DiagnosisScope::Determinant);
    EXPECT_EQ(determinant.determinantSign, full.determinantSign);
    EXPECT_EQ(determinant.log10Determinant, full.log10Determinant);
    EXPECT_EQ(determinant.determinant, full.determinant);
    EXPECT_EQ(determinant.notFinite.size(), full.notFinite.size());
    EXPECT_FALSE(determinant.condition);
  }
}

// Every hostile input ends within a few seconds with a status, and the
// findings stay within the matrix.
TEST(Robustness, EveryInputTheReaderAcceptsEnds) {
  for (const testing::HostileMatrix& m : testing::HostileMatrices()) {
    SCOPED_TRACE(m.name);
    const auto start = std::chrono::steady_clock::now();
    MatrixDiagnosis d;
    ASSERT_NO_THROW(d = Diagnose(m.rows));
    EXPECT_EQ(d.structure, m.finite ? StructureStatus::Complete : StructureStatus::NotFinite);
    EXPECT_EQ(d.notFinite.empty(), m.finite);
    const int n = static_cast<int>(m.rows.size());
    for (const Dependency& dependency : d.dependencies) {
      EXPECT_LT(dependency.dependent, n);
      for (const Term& t : dependency.terms) EXPECT_LE(std::fabs(t.weight), 1 + 1e-12L);
    }
    EXPECT_GE(d.Rank(), 0);
    if (d.smallestEigenvalue) {
      EXPECT_TRUE(std::isfinite(*d.smallestEigenvalue));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

TEST(Robustness, WhatTheHostileInputsAreFoundToBe) {
  const MatrixDiagnosis identical = Diagnose(testing::Filled(256, 1, 1));
  EXPECT_EQ(identical.perfectPairs.size(), 256u * 255 / 2);
  EXPECT_EQ(identical.Rank(), 1);
  for (const Dependency& d : identical.dependencies) ExpectTerms(d, d.dependent, {{0, 1}}, 1e-15);

  const MatrixDiagnosis zeros = Diagnose(testing::Filled(3, 0, 0));
  EXPECT_EQ(zeros.Rank(), 0);
  EXPECT_EQ(zeros.smallestEigenvalue, 0);

  // Equal correlations -0.5 among 256 variables: the smallest eigenvalue is
  // 1 + 255 * (-0.5), yet every triple is only singular (1 + 2 * (-0.5) = 0),
  // so no sub-matrix of up to three variables breaks it.
  const MatrixDiagnosis indefinite = Diagnose(testing::Filled(256, -0.5, 1));
  EXPECT_TRUE(indefinite.indefinite);
  ASSERT_TRUE(indefinite.smallestEigenvalue);
  EXPECT_NEAR(static_cast<double>(*indefinite.smallestEigenvalue), 1 - 255 * 0.5, 1e-9);
  EXPECT_FALSE(indefinite.breakingMinor);

  // Scaling leaves the subnormal identity-like matrices their structure.
  const MatrixDiagnosis tiny = Diagnose(testing::Filled(4, 0, std::numeric_limits<double>::denorm_min()));
  EXPECT_EQ(tiny.Rank(), 4);
  EXPECT_FALSE(tiny.indefinite);
}

}  // namespace
}  // namespace qalt
