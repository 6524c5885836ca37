#include "matrix/number_syntax.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "matrix/common_number.h"
#include "matrix/decimal_value.h"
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

::testing::AssertionResult SameExtended(long double actual, long double expected) {
  constexpr std::size_t kValueBytes = 10;  // the rest of the object is padding
  if (std::memcmp(&actual, &expected, kValueBytes) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << actual << " instead of " << expected;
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

// Tokens of at most 19 significant digits, read the short way, with the
// extended value strtold gives and the double it rounds to; the table was
// worked out in exact rational arithmetic.
TEST(ShortDecimal, ReadsEachTokenAsTheCLibraryRoundsIt) {
  // clang-format off
  const struct { const char* token; long double extended; double value; } cases[] = {
      // Exact ties between two extended values: to the even one.
      {"6249979066121302517e1", 0xD8D6F71DF8783CE4p2L, 0x1B1ADEE3BF0F08p13},
      {"2936491312797304342e2", 0xFEB334914426160Ap4L, 0x1FD666922884C3p15},
      {"2192115554264271592e3", 0xEDAB6DD48E04E134p7L, 0x1DB56DBA91C09Cp18},
      // Extended values that are ties between two doubles, which go to the
      // even one; each decimal itself lies above the tie.
      {"2711655766135016270e-11", 0xCEE206D4A71F4400p-39L, 0x19DC40DA94E3E8p-28},
      {"8902738129759833058e-20", 0xB653FCD8F9417400p-67L, 0x16CA7F9B1F282Ep-56},
      {"6654333403192539453e-5", 0xF2154F2608D59400p-18L, 0x1E42A9E4C11AB2p-7},
      // 19 digits, and exact ties between two doubles.
      {"1234567890123456789", 0x891087A3EF4C08A8p-3L, 0x112210F47DE981p8},
      {"0.1234567890123456789", 0xFCD6E9BA37B2F8E2p-67L, 0x1F9ADD3746F65Fp-56},
      {"-9999999999999999999", -0x8AC7230489E7FFFFp0L, -0x1158E460913D00p11},
      {"9007199254740993", 0x8000000000000400p-10L, 0x10000000000000p1},
      {"9007199254740995", 0x8000000000000C00p-10L, 0x10000000000002p1},
      // Exactly representable, through an inexact power of five.
      {"0.5", 0x8000000000000000p-64L, 0x10000000000000p-53},
      {"-1.75", -0xE000000000000000p-63L, -0x1C000000000000p-52},
      {"0.1", 0xCCCCCCCCCCCCCCCDp-67L, 0x1999999999999Ap-56},
      {"0000000000000000000000.5", 0x8000000000000000p-64L, 0x10000000000000p-53},
      {"-0.00000000000000000000001234567890123456789", -0xEECCD744F5C25A3Fp-140L, -0x1DD99AE89EB84Bp-129},
      // Subnormal doubles, a tie with the smallest, huge exponents.
      {"1e-310", 0x93445B8731587EA3p-1093L, 0x12688B70E62Bp-1074},
      {"4.9406564584124654e-324", 0xFFFFFFFFFFFFFF64p-1138L, 0x1p-1074},
      {"2.4703282292062328e-324", 0x8000000000000127p-1138L, 0x1p-1074},
      {"1.7976931348623157e307", 0xCCCCCCCCCCCCC624p957L, 0x19999999999999p968},
      // As the benchmark's files write them.
      {"-0.028042027718374503", -0xE5B864FED8A11050p-69L, -0x1CB70C9FDB1422p-58},
      {"0.0069375940387415517", 0xE354C1C13161D022p-71L, 0x1C6A9838262C3Ap-60},
      {"1e-342", 0xEEF453D6923BD65Ap-1200L, 0x0p-1074},
      {"9999999999999999999e-342", 0x818995CE7AA0E1B2p-1136L, 0x2p-1074},
      {"123456789012345678.9e-20", 0xA1D1396CF0728ACEp-73L, 0x143A272D9E0E51p-62},
      {"-0", -0.0L, -0.0},
      {"+0.000", 0.0L, 0.0},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::optional<long double> extended = ShortDecimalValue(c.token);
    ASSERT_TRUE(extended) << c.token;
    EXPECT_TRUE(SameExtended(*extended, c.extended)) << c.token;
    EXPECT_TRUE(SameExtended(LibraryDecimalValue(c.token), c.extended)) << c.token;
    const std::optional<double> value = ShortDoubleValue(c.token);
    ASSERT_TRUE(value) << c.token;
    EXPECT_TRUE(SameDouble(*value, c.value)) << c.token;
    EXPECT_TRUE(SameDouble(ConvertRealToken(c.token), c.value)) << c.token;
  }
}

// More than 19 significant digits, a scale beyond the table of powers or a
// double that might overflow: the long way reads them, to the same rule.
TEST(ShortDecimal, OtherTokensGoTheLongWay) {
  // clang-format off
  const struct { const char* token; double value; } cases[] = {
      {"12345678901234567890", 12345678901234567890.0},          // 20 digits
      {"0.10000000000000000000001", 0.1},
      {"1000000000000000000000", 1e21},                           // trailing zeros count
      {"1e-343", 0.0}, {"-1e-400", -0.0},
      {"8.98846567431158e307", 0x1p1023},  // from 2^1023 up
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_FALSE(ShortDoubleValue(c.token)) << c.token;
    EXPECT_TRUE(SameDouble(ConvertRealToken(c.token), c.value)) << c.token;
  }
  EXPECT_TRUE(ShortDecimalValue("1234567890123456789"));
  EXPECT_FALSE(ShortDecimalValue("12345678901234567891"));
  EXPECT_TRUE(ShortDecimalValue("00000000000000000000001234567890123456789"));  // leading zeros are free
  EXPECT_TRUE(ShortDecimalValue("0.00000000000000000000001234567890123456789"));
}

TEST(ShortDecimal, ACommaIsAPointOnlyWhereAsked) {
  EXPECT_TRUE(SameDouble(ShortDoubleValue("-0,028042027718374503", true).value_or(0), -0.028042027718374503));
  EXPECT_TRUE(SameDouble(ShortDoubleValue("0.5", true).value_or(0), 0.5));
  EXPECT_FALSE(ShortDoubleValue("0,5"));
  EXPECT_FALSE(ShortDoubleValue("0,5,1", true));
  const std::optional<ShortDouble> start = ShortDoubleAtStart("0,5;1", true);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->length, 3u);
}

// A number read in one pass, each with the byte after it and more bytes in
// view, as ShortDoubleAtStart reads it; the rest are left to that.
TEST(CommonNumber, ReadsAsTheShortWay) {
  // clang-format off
  const struct { const char* text; std::size_t length; double value; } accepted[] = {
      {"-0.028042027718374503 0.5", 21, -0x1CB70C9FDB1422p-58},   // crosses the first 16 bytes
      {"0.0069375940387415517\r\n", 21, 0x1C6A9838262C3Ap-60},  // 20 digits, 17 significant
      {"0.1234567890123456\t", 18, 0x1.f9add3746f659p-4},          // 16 digits
      {"0.12345678901234567\t", 19, 0x1.f9add3746f65ep-4},        // 17
      {"0.123456789012345678 ", 20, 0x1.f9add3746f65fp-4},      // 18
      {"0.1234567890123456789 ", 21, 0x1F9ADD3746F65Fp-56},      // 19
      {"1234567890123456.5 ", 18, 0x1.18b54f22aeb02p+50},          // the point in the second 16 bytes
      {"2711655766135016270e-11\r", 23, 0x19DC40DA94E3E8p-28},   // a tie between two doubles
      {"9007199254740993\n", 16, 0x10000000000000p1},
      {"9007199254740995\n", 16, 0x10000000000002p1},
      {"5.1234567890123457e-05 ", 22, 0x1.adc96591d3965p-15},
      {"1E+5\t", 4, 1e5}, {"1e5\r", 3, 1e5}, {"-2e-0001 ", 8, -0x1.999999999999ap-3}, {"5. ", 2, 5}, {".5 ", 2, 0.5},
      {"-0 ", 2, -0.0}, {"0.000e5 ", 7, 0.0},
      {"-0.0000000000000000025\x01", 22, -0x1.70ef54646d497p-59},  // 19 fraction digits, zeros among them
      {"-0.0000000000000000000000000025\x01", 31, -0x1.8c240c4aecb14p-89},  // 28 fraction digits, 31 bytes
      {"4.9406564584124654e-324 ", 23, 0x1p-1074},
  };
  const char* const refused[] = {
      "0.12345678901234567891 ",              // 20 significant digits
      "0.000000000000000000000000000025 ",    // 32 bytes: no end in view
      "0.00000000012345678901234567891 ",     // 20 significant digits after the zeros
      "0000000000000000000000.5 ",            // more leading zeros than 19 digits hold
      "+1 ", "1,5 ", ". ", "e5 ", "1e ", "1e+ ", "1e12345 ", "0x1 ", "1.5x ", "1.5.3 ", "- ", "--1 ",
      "1.5", "8.98846567431158e307 ",          // no end at all; from 2^1023 up
  };
  // clang-format on
  const auto padded = [](const char* text) {
    return std::string(text) + std::string(kCommonNumberReach, '\0');
  };
  for (const auto& c : accepted) {
    const std::string bytes = padded(c.text);
    double value;
    std::size_t length;
    ASSERT_TRUE(ReadCommonNumber(bytes.data(), value, length)) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    EXPECT_TRUE(SameDouble(value, c.value)) << c.text;
    const std::optional<ShortDouble> shortWay = ShortDoubleAtStart(c.text);
    ASSERT_TRUE(shortWay) << c.text;
    EXPECT_EQ(shortWay->length, c.length) << c.text;
    EXPECT_TRUE(SameDouble(shortWay->value, c.value)) << c.text;
  }
  for (const char* text : refused) {
    const std::string bytes = std::string(text) + std::string(kCommonNumberReach, '7');
    double value;
    std::size_t length;
    EXPECT_FALSE(ReadCommonNumber(bytes.data(), value, length)) << text;
  }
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
