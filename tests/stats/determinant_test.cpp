// Determinants and cofactors against exact integer arithmetic.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "stats/engine/reference/reference_engine.h"
#include "stats/sweep/pair_sweep.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

// Relative agreement with an exact integer; an exact zero must come out
// within rounding of the entries' scale.
void ExpectNear(Extended actual, long long exact, double scale, const std::string& what) {
  const Extended tolerance = 1e-12L * std::max<Extended>(std::fabs(static_cast<Extended>(exact)), scale);
  EXPECT_NEAR(static_cast<double>(actual), static_cast<double>(exact), static_cast<double>(tolerance))
      << what;
}

// Matrices that make the factorisation pivot in different ways, singular
// ones included.
const IntMatrix kIntegerMatrices[] = {
    {{7}},
    {{0, 3}, {2, 5}},
    {{10, 6, 2}, {6, 10, 5}, {2, 5, 10}},
    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},  // singular
    {{0, 0, 1}, {0, 2, 0}, {3, 0, 0}},
    {{2, -1, 0, 3}, {1, 4, -2, 0}, {0, 5, 1, -1}, {-3, 0, 2, 6}},
    {{1, 1, 2, 0}, {1, 1, 5, 0}, {3, -2, 0, 1}, {0, 0, 4, -7}},  // first pivot ties
    {{3, 1, 4, 1, 5}, {9, 2, 6, 5, 3}, {5, 8, 9, 7, 9}, {3, 2, 3, 8, 4}, {6, 2, 6, 4, 3}},
};

TEST(Determinant, AgreesWithExactExpansion) {
  for (const IntMatrix& m : kIntegerMatrices) {
    const auto n = static_cast<std::int32_t>(m.size());
    ExpectNear(Determinant(ToReal(m), n), ExactDeterminant(m), 10, "order " + std::to_string(n));
  }
}

// Powers of two keep ALGLIB's scaling by the largest entry exact.
TEST(Determinant, PivotsGiveTheSignOfAPermutation) {
  // clang-format off
  const struct {
    IntMatrix m;
    Extended det;
  } cases[] = {
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, -1},               // one swap
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1},                // a 3-cycle: two swaps
      {{{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, -1},  // a 4-cycle
      {{{0, 0, 0, 2}, {0, 0, 4, 0}, {0, 8, 0, 0}, {16, 0, 0, 0}}, 1024},  // two swaps
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Determinant(ToReal(c.m), static_cast<std::int32_t>(c.m.size())), c.det);
  }
}

TEST(Determinant, LeavesItsArgumentUnchanged) {
  const TReal2DArray original = ToReal(kIntegerMatrices[5]);
  TReal2DArray a = original;
  const Extended first = Determinant(a, 4);
  EXPECT_EQ(a, original);
  EXPECT_EQ(Determinant(a, 4), first);
}

TEST(Determinant, OfOrderOneIsTheEntryItself) {
  for (const double x : {0.0055908246027909017, -1e-300, std::ldexp(1.0, -1060), 1.7e308}) {
    EXPECT_EQ(Determinant({{x}}, 1), x) << x;
  }
}

TEST(Determinant, OfOrderZeroIsOne) {
  EXPECT_EQ(Determinant({}, 0), 1);
  EXPECT_EQ(DeterminantFromLU({}, {}, 0), 1);
}

TEST(Determinant, UsesTheLeadingSubmatrixOfOrderN) {
  const TReal2DArray a = {{2, 1, 99}, {1, 3, 99}, {99, 99, 99}};
  EXPECT_NEAR(static_cast<double>(Determinant(a, 2)), 5.0, 1e-15);
}

TEST(Determinant, OverflowInsideTheFactorisation) {
  // U[1][1] = 1.5e308 + 1.5e308 leaves the double range.
  const TReal2DArray a = {{-1, 1.5e308}, {1, 1.5e308}};
  ExpectError([&] { Determinant(a, 2); }, ErrorKind::FloatOverflow, "Floating point overflow");
}

TEST(DeterminantFromLU, SignedProductOfTheDiagonalOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TReal2DArray factors = {{2, nan, nan}, {nan, -3, nan}, {nan, nan, 0.5}};
  EXPECT_EQ(DeterminantFromLU(factors, {0, 2, 2}, 3), 3);   // one interchange
  EXPECT_EQ(DeterminantFromLU(factors, {1, 2, 2}, 3), -3);  // two
  EXPECT_EQ(DeterminantFromLU(factors, {0, 1, 2}, 2), -6);  // only the first n read
}

TEST(DeterminantFromLU, ExtendedRangeOverflowsButUnderflowIsSilent) {
  // 1e300^17 is beyond the extended range (about 1.19e4932); 1e-300^17 is
  // below its smallest subnormal and rounds to zero.
  const auto diagonal = [](double d) {
    TReal2DArray a(17, std::vector<double>(17, 0.0));
    for (int i = 0; i < 17; ++i) a[i][i] = d;
    return a;
  };
  const TInteger1DArray noInterchange = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ExpectError([&] { DeterminantFromLU(diagonal(1e300), noInterchange, 17); }, ErrorKind::FloatOverflow,
              "Floating point overflow");
  EXPECT_EQ(DeterminantFromLU(diagonal(1e-300), noInterchange, 17), 0);
  EXPECT_GT(DeterminantFromLU(diagonal(1e300), noInterchange, 16), 1e4799L);
}

TEST(Cofactor, EveryEntryAgreesWithExactExpansion) {
  for (const IntMatrix& m : kIntegerMatrices) {
    const int n = static_cast<int>(m.size());
    if (n < 2) continue;
    const MatrixStore store = StoreOf(ToReal(m));
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        ExpectNear(Cofactor(store, a, b), ExactCofactor(m, a, b), 10,
                   "order " + std::to_string(n) + " C(" + std::to_string(a) + ", " + std::to_string(b) + ")");
      }
    }
  }
}

TEST(Cofactor, OddIndexSumNegates) {
  const MatrixStore store = StoreOf({{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}});
  // The minor without row 1 and column 0 is (0.6, 0.2 / 0.5, 1).
  EXPECT_NEAR(static_cast<double>(Cofactor(store, 1, 0)), -0.5, 1e-15);
  EXPECT_NEAR(static_cast<double>(Cofactor(store, 2, 2)), 0.64, 1e-15);
}

TEST(Cofactor, OutsideTheCoveredShapeIsARangeError) {
  const MatrixStore three = StoreOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  MatrixStore one = StoreOf({{1}});
  MatrixStore shortRows = three;
  shortRows.CorrMatrix[2].pop_back();
  for (auto call :
       {+[](const MatrixStore& s) { Cofactor(s, 3, 0); }, +[](const MatrixStore& s) { Cofactor(s, 0, 3); }}) {
    ExpectError([&] { call(three); }, ErrorKind::RangeCheck, "Range check error");
  }
  ExpectError([&] { Cofactor(one, 0, 0); }, ErrorKind::RangeCheck, "Range check error");
  ExpectError([&] { Cofactor(shortRows, 0, 0); }, ErrorKind::RangeCheck, "Range check error");
}

}  // namespace
}  // namespace qalt::testing
