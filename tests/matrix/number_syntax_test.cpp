#include "matrix/number_syntax.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "reader_test_support.h"

namespace qalt {
namespace {

using testing_support::FailsWith;
using testing_support::FailsWithInvalidNumericInput;

TEST(ConvertOrderToken, DecimalAndHexadecimalSpellings) {
  // clang-format off
  const struct { const char* token; std::int32_t value; } cases[] = {
      {"3", 3},
      {"+3", 3},
      {"-0", 0},
      {"0003", 3},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$3", 3},
      {"0x3", 3},
      {"0X3", 3},
      {"x3", 3},
      {"X3", 3},
      {"$aBc", 0xABC},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},  // 32 bits, read as signed
      {"$FFFFFFFF", -1},
      {"$0000000012345678", 0x12345678},  // leading zeros are not significant
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ConvertOrderToken(c.token), c.value) << c.token;
}

TEST(ConvertOrderToken, EverythingElseIsInvalidNumericInput) {
  // clang-format off
  const char* const cases[] = {
      "3.0", "3e0", "3a", "-", "+", "", "--3", "+-3",
      "-$3", "+0x3", "-x3",             // no sign before a hexadecimal prefix
      "$", "0x", "x", "$-3", "$+3", "$G", "0x3G",
      "$123456789",                     // nine significant digits
      "2147483648", "-2147483649",
      "99999999999999999999999999999999",  // 32 digits: far beyond any integer type
      "00x3", "3\xC0", ("\xEF\xBB\xBF" "3"),  // a byte-order mark
  };
  // clang-format on
  for (const char* token : cases) {
    EXPECT_TRUE(FailsWithInvalidNumericInput([&] { ConvertOrderToken(token); })) << token;
  }
}

// Bit for bit, so that the sign of a zero counts.
::testing::AssertionResult SameDouble(double actual, double expected) {
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << actual << " instead of " << expected;
}

TEST(ConvertRealToken, AcceptedSpellingsAndTheirValues) {
  constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
  // clang-format off
  const struct { const char* token; double value; } cases[] = {
      {".5", 0.5}, {"+.5", 0.5}, {"0.5", 0.5}, {"5e-1", 0.5}, {"50E-2", 0.5},
      {"5.", 5.0}, {"-0.25", -0.25}, {"1E+2", 100.0}, {"1e02", 100.0},
      {".", 0.0}, {"e7", 0.0}, {".e7", 0.0}, {"+.", 0.0},
      {"-.", -0.0}, {"-e5", -0.0}, {"-0", -0.0},
      {"0.1", 0.1},
      {"0.99999", 0.99999}, {"-0.00001", -0.00001},
      {"0.12345678901234567890", 0.12345678901234567890},
      {"98765432109876543210", 98765432109876543210.0},
      {"0000000000000000000000000000000000000000000000000000000000000.5", 0.5},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1.7976931348623158e308", std::numeric_limits<double>::max()},  // below the halfway point
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"4.9406564584124654e-324", kDenormMin},
      {"2.4703282292062328e-324", kDenormMin},  // just above half the smallest subnormal
      {"2.4703282292062327e-324", 0.0},         // just below it
      {"1e-400", 0.0}, {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_TRUE(SameDouble(ConvertRealToken(c.token), c.value)) << c.token;
}

TEST(ConvertRealToken, EverythingElseIsInvalidNumericInput) {
  // clang-format off
  const char* const cases[] = {
      "", "-", "+", "--1", "+-1", "1e", "1e+", "1e-", "e", ".e", "-e",
      "1.2.3", "1e5.0", "1e5e5", "1e+-5", "..5", "0,5", "1d5", "5f", "1 ",
      "inf", "-inf", "nan", "infinity", "0x1p3", "0x10", "$10",
      ("0.5\xA0" "0.6"), ("\xEF\xBB\xBF" "0.5"), ("\xB9" "5"),
  };
  // clang-format on
  for (const char* token : cases) {
    EXPECT_TRUE(FailsWithInvalidNumericInput([&] { ConvertRealToken(token); })) << token;
  }
}

TEST(ConvertRealToken, BeyondTheDoubleRangeIsFloatingPointOverflow) {
  // clang-format off
  const char* const cases[] = {
      "1e400", "-1e400", "1.7976931348623159e308", "-1.7976931348623159e308",
      "1e5000", "1e99999999999999999999",
  };
  // clang-format on
  for (const char* token : cases) {
    EXPECT_TRUE(
        FailsWith([&] { ConvertRealToken(token); }, ErrorKind::FloatOverflow, "Floating point overflow"))
        << token;
  }
}

}  // namespace
}  // namespace qalt
