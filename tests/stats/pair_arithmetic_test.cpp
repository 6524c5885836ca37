// The step from three cofactors to p, the KMO sums and the quotient, with the
// floating-point conditions that end a sweep.
#include "stats/support/pair_arithmetic.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

constexpr const char* kInvalid = "Invalid floating point operation";
constexpr const char* kDivide = "Floating point division by zero";
constexpr const char* kOverflow = "Floating point overflow";

TEST(PartialCorrelation, ValuesAndFailures) {
  const Extended tiny = 1e-2470L;  // tiny * tiny is an extended subnormal
  // clang-format off
  const struct {
    Extended cij, cii, cjj;
    std::optional<Extended> p;  // none: fails
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {-0.5L, 0.96L, 0.75L, 0.5L / std::sqrt(0.96L * 0.75L), {}, ""},
      {0.1L, 0.64L, 0.75L, -0.1L / std::sqrt(0.64L * 0.75L), {}, ""},
      {-3, 1, 4, 1.5L, {}, ""},  // |p| > 1 is not clamped
      {-1, tiny, tiny, 1 / std::sqrt(tiny * tiny), {}, ""},  // subnormal product
      {1, -1, 2, {}, ErrorKind::FloatInvalid, kInvalid},      // negative product
      {0, 2, -1, {}, ErrorKind::FloatInvalid, kInvalid},
      {1, 0, 5, {}, ErrorKind::FloatDivideByZero, kDivide},   // t != 0 over zero
      {1, -0.0L, 5, {}, ErrorKind::FloatDivideByZero, kDivide},  // over -0
      {0, 0, 5, {}, ErrorKind::FloatInvalid, kInvalid},       // 0 / 0
      {-0.0L, 5, 0, {}, ErrorKind::FloatInvalid, kInvalid},
      {1, 1e-2500L, 1e-2500L, {}, ErrorKind::FloatDivideByZero, kDivide},  // product underflows to 0
      {0, 1e-2500L, 1e-2500L, {}, ErrorKind::FloatInvalid, kInvalid},
      {1, 1e3000L, 1e3000L, {}, ErrorKind::FloatOverflow, kOverflow},      // product
      {1e4000L, 1e-1000L, 1e-1000L, {}, ErrorKind::FloatOverflow, kOverflow},  // quotient
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "C(i,j)=" << static_cast<double>(c.cij));
    if (c.p) {
      EXPECT_EQ(PartialCorrelation(c.cij, c.cii, c.cjj), *c.p);
    } else {
      ExpectError([&] { PartialCorrelation(c.cij, c.cii, c.cjj); }, c.kind, c.message);
    }
  }
}

TEST(PartialCorrelation, PositiveZeroCofactorGivesNegativeZero) {
  EXPECT_TRUE(std::signbit(PartialCorrelation(0.0L, 1, 1)));
  EXPECT_FALSE(std::signbit(PartialCorrelation(-0.0L, 1, 1)));
}

TEST(AddPair, SumsInTheirOrder) {
  KmoSums sums;
  AddPair(sums, 0.7, 0.3L);
  AddPair(sums, -0.5, 2.0L);
  const Extended r1 = static_cast<Extended>(0.7) * 0.7;  // the double 0.7 squared in extended
  EXPECT_EQ(sums.sumR, r1 + 0.25L);
  EXPECT_EQ(sums.sumAll, ((r1 + 0.3L * 0.3L) + 0.25L) + 4.0L);
}

TEST(AddPair, OverflowOfPSquaredLeavesSAllAsItWas) {
  KmoSums sums{1, 2};
  ExpectError([&] { AddPair(sums, 0.5, 1e2470L); }, ErrorKind::FloatOverflow, kOverflow);
  EXPECT_EQ(sums.sumR, 1.25L);  // S_r comes first and was already added
  EXPECT_EQ(sums.sumAll, 2);
}

TEST(KmoQuotient, RatioOrInvalidForZeroDenominator) {
  EXPECT_EQ(KmoQuotient({0.49L, 0.58L}), 0.49L / 0.58L);
  ExpectInvalid([] { KmoQuotient({0, 0}); });
  ExpectInvalid([] { KmoQuotient({0, -0.0L}); });
}

}  // namespace
}  // namespace qalt::testing
