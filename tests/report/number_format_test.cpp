#include "report/number_format.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/decimal_rounding.h"

namespace qalt {
namespace {

TEST(FormatInteger, PadsOnTheLeftAndNeverCuts) {
  // clang-format off
  const struct { long long value; int width; const char* text; } cases[] = {
      {2, 2, " 2"},       {10, 2, "10"},      {100, 2, "100"},   {1, 6, "     1"},
      {255, 6, "   255"}, {-5, 2, "-5"},      {-15, 2, "-15"},   {0, 0, "0"},
      {1234567, 6, "1234567"},                {LLONG_MIN, 2, "-9223372036854775808"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.value, c.width), c.text) << c.value;
}

struct FixedCase {
  Extended value;
  int width;
  const char* text;
};

void ExpectFixed(const FixedCase (&cases)[], std::size_t count, const char* separator) {
  for (std::size_t k = 0; k < count; ++k) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.25Lg", cases[k].value);
    EXPECT_EQ(FormatFixed3(cases[k].value, cases[k].width, separator), cases[k].text) << shown;
    // The shortcut and the digits agree on every case.
    EXPECT_EQ(FormatFixed3FromDigits(cases[k].value, cases[k].width, separator), cases[k].text) << shown;
  }
}

TEST(FormatFixed3, RoundsHalfAwayFromZeroAtTheThirdDecimal) {
  // clang-format off
  const FixedCase cases[] = {
      {0.0625L, 6, " 0,063"},     // a tie goes away from zero, not to even
      {-0.0625L, 6, "-0,063"},
      {-0.0004L, 6, " 0,000"},    // rounds to zero: no sign
      {-0.0005L, 6, "-0,001"},
      {0.9996L, 6, " 1,000"},     // carries into the integer part
      {99.9995L, 6, "100,000"},
      {-1.0L, 6, "-1,000"},
      {12.3456L, 6, "12,346"},    // the field is full
      {-12.3456L, 6, "-12,346"},  // 7 characters, nothing cut
      {0.589256L, 6, " 0,589"},
      {-0.144338L, 6, "-0,144"},
      {0.518721L, 5, "0,519"},
      {0.5L, 5, "0,500"},
      {0.0L, 6, " 0,000"},
      {-0.0L, 6, " 0,000"},       // negative zero prints like zero
      {0.00009L, 6, " 0,000"},    // only the fourth decimal counts
      {0.00049L, 6, " 0,000"},
      {1e-4000L, 6, " 0,000"},    // far below the smallest double
      {-LDBL_TRUE_MIN, 6, " 0,000"},
      {3.0L, 0, "3,000"},
      {1234.5L, 6, "1234,500"},
      {999999999999999999.0L, 6, "999999999999999999,000"},
  };
  // clang-format on
  ExpectFixed(cases, std::size(cases), ",");
}

// The 18-digit expansion, not the binary value, decides a tie.
TEST(FormatFixed3, EighteenDigitsDecideTheRounding) {
  const Extended nearest = 0.0005L;
  // 2000 x - 1 formed exactly: negative when x lies below 1/2000.
  ASSERT_LT(std::fmal(nearest, 2000.0L, -1.0L), 0.0L) << "binary value below 0.0005";
  // clang-format off
  const FixedCase cases[] = {
      {nearest, 6, " 0,001"},
      {-nearest, 6, "-0,001"},
      {0.0015L, 6, " 0,002"},                  // 1.49999999999999999999e-3 in binary
      {std::nextafterl(nearest, 0), 6, " 0,001"},  // still 5.00000000000000000e-4
      {0.00049999999999999999L, 6, " 0,000"},  // 4.99999999999999990e-4
      {0.1235L, 6, " 0,124"},
      // Widened doubles keep the double's distance: 0.1234999999999999987 and
      // 1.000499999999999945 have 4 as the fourth decimal within 18 digits.
      {static_cast<Extended>(0.1235), 6, " 0,123"},
      {static_cast<Extended>(1.0005), 6, " 1,000"},
      {static_cast<Extended>(0.0005), 6, " 0,001"},
  };
  // clang-format on
  ExpectFixed(cases, std::size(cases), ",");
}

TEST(FormatFixed3, ExponentFormFromTenToTheEighteenth) {
  const FixedCase cases[] = {
      {1.5e18L, 6, "1,5E18"},
      {-1.5e18L, 6, "-1,5E18"},
      {1e18L, 6, "  1E18"},
      {999999999999999999.9L, 6, "  1E18"},  // its 18 digits already read 10^18
      {123456789012345678901.0L, 0, "1,23456789012345679E20"},
      {LDBL_MAX, 0, "1,18973149535723177E4932"},
  };
  ExpectFixed(cases, std::size(cases), ",");
}

TEST(FormatFixed3, TheSeparatorIsInsertedAsGiven) {
  EXPECT_EQ(FormatFixed3(-0.144338L, 6, "."), "-0.144");
  EXPECT_EQ(FormatFixed3(1.5e18L, 0, "."), "1.5E18");
  EXPECT_EQ(FormatFixed3(0.5L, 5, "\u00B7"), "0\u00B7500");  // a two-byte character
  // The field counts characters, not bytes: a two-byte separator still
  // leaves room for the space of a five-character value.
  EXPECT_EQ(FormatFixed3(0.5L, 6, "\u00A0"), " 0\u00A0500");
  EXPECT_EQ(FormatFixed3(-0.5L, 6, "\u00A0"), "-0\u00A0500");
}

// The writer's thousandths from the bits: exact away from the boundaries,
// nothing next to one (the digits decide there) or too large for them.
TEST(ExactThousandths, SaysNothingWhereTheDigitsMustDecide) {
  // clang-format off
  const struct { Extended value; std::optional<std::uint64_t> thousandths; } cases[] = {
      {0.589256L, 589},           {-0.144338L, 144},       {0.9996L, 1000},
      {0.0L, 0},                  {-0.0L, 0},              {0.00049L, 0},
      {0x1p-12L, 0},              {1e-4000L, 0},           {LDBL_TRUE_MIN, 0},
      {12.3456L, 12346},          {1e12L, 1000000000000000},
      {0.0625L, std::nullopt},    // a tie in binary: 62.5 thousandths
      {0.0005L, std::nullopt},    // within 5e-18 of a boundary
      {std::nextafterl(0.0005L, 0), std::nullopt},
      {static_cast<Extended>(0.1235), 123},  // 0.1234999999999999987: far enough below
      {0x1p41L, std::nullopt},    {LDBL_MAX, std::nullopt},
      {INFINITY, std::nullopt},   {NAN, std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ExactThousandths(BitsOf(c.value)), c.thousandths) << static_cast<double>(c.value);
    if (c.thousandths) {
      EXPECT_EQ(CertainThousandths(std::fabs(c.value)).value_or(*c.thousandths), *c.thousandths);
    }
  }
}

// A row written in place reads as its cells appended one by one, the long
// way's cells and a two-byte separator included.
TEST(TableRowText, IsTheLabelAndTheCellsAsAppended) {
  const Extended cells[] = {0.589256L, -0.144338L, 0.0005L, -0.0004L, 1.5e18L, 12.3456L, -1.0L,
                            NAN,       -0.0L,      9.9994L, -9.9996L, 0.9995L, -0.0015L};
  for (const std::string_view separator : {",", "\u00A0"}) {
    TableRowText row(static_cast<int>(std::size(cells)) + 1, separator);
    for (const int label : {7, 123}) {
      row.Start(label);
      std::string expected = FormatInteger(label, 2);
      for (const Extended value : cells) {
        row.AddCell(value);
        expected += ' ';
        AppendFixed3(expected, value, 6, separator);
      }
      EXPECT_EQ(row.Text(), expected);
    }
  }
}

// The usual cells, written a word at a time: no sign on a zero result.
TEST(TableRowText, WritesTheUsualCells) {
  TableRowText row(6, ",");
  row.Start(7);
  for (const Extended value : {-0.0L, -0.0004L, -0.028042L, 0.5894L, -1.0L, 9.9994L}) row.AddCell(value);
  EXPECT_EQ(row.Text(), " 7  0,000  0,000 -0,028  0,589 -1,000  9,999");
}

TEST(FormatFixed3, NonFiniteValuesStillGiveText) {
  EXPECT_EQ(FormatFixed3(INFINITY, 6, ","), "   INF");
  EXPECT_EQ(FormatFixed3(-INFINITY, 6, ","), "  -INF");
  EXPECT_EQ(FormatFixed3(NAN, 6, ","), "   NAN");
}

}  // namespace
}  // namespace qalt
