#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "matrix/matrix_store.h"
#include "reader_test_support.h"

namespace qalt {
namespace {

using namespace std::string_literals;
using testing_support::FailsWith;
using testing_support::FailsWithInvalidNumericInput;

MatrixStore Read(std::string_view bytes) {
  MatrixStore store;
  LoadMatrixBytes(bytes, store);
  return store;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::int32_t order;
  TReal2DArray rows;
};

void ExpectReads(const ReadCase& c) {
  const MatrixStore store = Read(c.bytes);
  EXPECT_EQ(store.MatrixOrder, c.order) << c.name;
  EXPECT_EQ(store.CorrMatrix, c.rows) << c.name;
}

const TReal2DArray kExampleRows = {{1.0, 0.6, 0.2}, {0.6, 1.0, 0.5}, {0.2, 0.5, 1.0}};

TEST(LoadMatrixBytes, LineEndsAndSeparators) {
  // clang-format off
  const ReadCase cases[] = {
      {"CR LF", "3\r\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0\r\n", 3, kExampleRows},
      {"CR alone", "3\r1.0 0.6 0.2\r0.6 1.0 0.5\r0.2 0.5 1.0\r", 3, kExampleRows},
      {"no line end at the end", "3\r\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0", 3, kExampleRows},
      // A lone LF ends a line as CR LF and CR do.
      {"LF alone", "3\n1.0 0.6 0.2\n0.6 1.0 0.5\n0.2 0.5 1.0\n", 3, kExampleRows},
      {"first line ends in LF", "3\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0\r\n", 3,
       kExampleRows},
      {"comments after LF-ended lines", "3 variables\n1 .6 .2 a\n.6 1 .5 b\n.2 .5 1 c\n", 3,
       {{1, .6, .2}, {.6, 1, .5}, {.2, .5, 1}}},
      {"control bytes between values", "2\r\n1\0" "2\x01\r\n3\f\x7\t\v4\r\n"s, 2,
       {{1, 2}, {3, 4}}},
      {"blank lines and a row over two lines", "2\r\n\r\n\n 1\r\n\r\n2 junk\r\n3 4\r\n", 2,
       {{1, 2}, {3, 4}}},
      {"text after the order and after a row", "2 rows, 2 columns\r\n1 2 3 4\r\n5 6 x y\r\n", 2,
       {{1, 2}, {5, 6}}},
      {"an LF after the CR belongs to it, a second does not",
       "2\r\n\n1 2\r\n\n3 4\r\n", 2, {{1, 2}, {3, 4}}},
      {"a CR alone after a row's values", "2\r\n1 2 \r3 4\r\n", 2, {{1, 2}, {3, 4}}},
      {"a CR alone ending a value", "2\r\n1 2\r3 4\r\n", 2, {{1, 2}, {3, 4}}},
      {"as programs write them", "2\r\n-0.028042027718374503 5e-05\r\n1e+2\t-0.5E-3\r\n", 2,
       {{-0x1CB70C9FDB1422p-58, 5e-05}, {100, -0.5e-3}}},
  };
  // clang-format on
  // Near the end of the bytes in view and far from it, where rows are read
  // in one pass over many bytes at a time.
  const std::string farFromTheEnd = "\r\n" + std::string(100, ' ');
  for (ReadCase c : cases) {
    ExpectReads(c);
    c.bytes += farFromTheEnd;
    ExpectReads(c);
  }
}

TEST(LoadMatrixBytes, MissingDataReadsAsZeros) {
  const ReadCase cases[] = {
      {"empty", "", 0, {}},
      {"separators only", " \r\n\t\n\0\x01 \r"s, 0, {}},
      {"stops early", "3\r\n1 .6 .2\r\n.6", 3, {{1, .6, .2}, {.6, 0, 0}, {0, 0, 0}}},
      {"order only", "2", 2, {{0, 0}, {0, 0}}},
      {"mark mid-row", "2\r\n1 2\r\n3\x1A 4\r\n", 2, {{1, 2}, {3, 0}}},
      {"nothing after the mark is read", "2\r\n1\x1A x\r\n 2 3 4\r\n", 2, {{1, 0}, {0, 0}}},
      // The skip stops at the mark, which is never consumed: the LF after it stays too.
      {"mark right after a CR", "1\r\x1A\n5\r\n", 1, {{0}}},
      {"order 0 reads nothing more", "0\r\nnot numbers at all\r\n", 0, {}},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(LoadMatrixBytes, TokensAreReadWhole) {
  // Many digits are one value, not a value and a stray one that shifts the row.
  const std::string long125 = "0.125" + std::string(64, '0') + "1";
  const std::string order40 = std::string(39, '0') + "2";
  // clang-format off
  const ReadCase cases[] = {
      {"70-byte value mid-row", "2\r\n" + long125 + " 5\r\n3 4\r\n", 2, {{0.125, 5}, {3, 4}}},
      {"70-byte value ending a row", "2\r\n5 " + long125 + "\r\n3 4\r\n", 2,
       {{5, 0.125}, {3, 4}}},
      {"40-byte order", order40 + "\r\n1 2\r\n3 4\r\n", 2, {{1, 2}, {3, 4}}},
  };
  // clang-format on
  for (const ReadCase& c : cases) ExpectReads(c);
}

// Past a few thousand bytes a token is folded as it streams by; these show
// that the folding keeps its value and whether it converts.
TEST(LoadMatrixBytes, VeryLongTokensKeepTheirValue) {
  const std::string zeros(10000, '0');
  // 1 + 2^-53 + 2^-64 exactly: the midpoint between two extended values, the
  // lower of which rounds to the double 1, the upper to the one after it.
  const std::string midpoint = "1.0000000000000001110765125711399292640635394491255283355712890625";
  const double afterOne = 1.0000000000000002220446049250313;
  // clang-format off
  const struct { const char* name; std::string token; double value; } cases[] = {
      {"trailing zeros", "0.5" + zeros, 0.5},
      {"integer digits and an exponent", "-1" + zeros + "e-10000", -1},
      {"leading zeros after the point", "0." + zeros + "25e10001", 2.5},
      {"leading zeros before the point", zeros + "0.75", 0.75},
      {"a long exponent", "1e-1" + zeros, 0},
      {"a midpoint ties to even", midpoint + zeros, 1},
      {"a digit far past the midpoint rounds up", midpoint + zeros + "1", afterOne},
      {"a point and an exponent only", ".e" + zeros, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    const MatrixStore store = Read("1\n" + c.token + "\n");
    EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{c.value}})) << c.name;
  }
  // clang-format off
  const struct { const char* name; std::string order; std::int32_t value; } orders[] = {
      {"decimal", zeros + "2", 2},
      {"signed", "+" + zeros + "1", 1},
      {"hexadecimal", "0x" + zeros + "2", 2},
      {"prefix $", "$" + zeros + "1", 1},
  };
  // clang-format on
  for (const auto& c : orders) EXPECT_EQ(Read(c.order + "\n1 0\n0 1\n").MatrixOrder, c.value) << c.name;
  EXPECT_TRUE(FailsWith([&] { Read("-" + zeros + "1\n"); }, ErrorKind::RangeCheck, "Range check error"));
  EXPECT_TRUE(
      FailsWith([&] { Read("1\n1e1" + zeros + "\n"); }, ErrorKind::FloatOverflow, "Floating point overflow"));
  // clang-format off
  const std::string invalid[] = {
      "1" + zeros + "\n",          // an order far too large
      "$" + zeros + "123456789\n",  // nine significant digits
      "0" + zeros + "x3\n",         // no prefix after the first zero
      "1\n0." + zeros + "5x\n",
      "1\n" + zeros + "e\n",
      "1\n" + zeros + "..\n",
  };
  // clang-format on
  for (const std::string& bytes : invalid) {
    EXPECT_TRUE(FailsWithInvalidNumericInput([&] { Read(bytes); })) << bytes.substr(bytes.size() - 12);
  }
}

TEST(LoadMatrixBytes, ValuesAreStoredAsRead) {
  ExpectReads({"asymmetric, diagonal not 1, beyond [-1, 1]",
               "2\r\n5 -0.25\r\n0.75 1e300\r\n",
               2,
               {{5, -0.25}, {0.75, 1e300}}});
  ExpectReads({"tiny values",
               "2\r\n1e-400 -1e-400\r\n4.9406564584124654e-324 1\r\n",
               2,
               {{0, -0.0}, {4.9406564584124654e-324, 1}}});
}

TEST(LoadMatrixBytes, UnconvertibleTokensAreInvalidNumericInput) {
  // clang-format off
  const std::string_view cases[] = {
      "2\r\n0,5 1\r\n1 0,5\r\n",
      "\xEF\xBB\xBF" "2\r\n1 0\r\n0 1\r\n",       // a byte-order mark joins the order token
      "2\r\n1\xA0" "0.5\r\n0.5 1\r\n",            // a non-breaking space joins two values
      "3.0\r\n", "2147483648\r\n", "-$3\r\n", "0x\r\n", "$123456789\r\n",
      "1\r\n-\r\n", "1\r\n1e\r\n", "1\r\n1e+\r\n", "1\r\n1.2.3\r\n", "1\r\n1e5.0\r\n",
      "1\r\ninf\r\n", "1\r\nnan\r\n", "1\r\n0x1p3\r\n",
      "1\r\n0.5\x7F\r\n", "2\r\n1 \xC0\r\n",
  };
  // clang-format on
  for (std::string_view bytes : cases) {
    EXPECT_TRUE(FailsWithInvalidNumericInput([&] { Read(bytes); })) << bytes;
  }
}

TEST(LoadMatrixBytes, NegativeOrdersAreRangeCheckErrors) {
  for (std::string_view bytes : {"-1\r\n", "-2147483648\r\n", "$FFFFFFFF\r\n", "$80000000"}) {
    EXPECT_TRUE(FailsWith([&] { Read(bytes); }, ErrorKind::RangeCheck, "Range check error")) << bytes;
  }
}

TEST(LoadMatrixBytes, OrdersAboveTheLargestAreRefusedBeforeAnythingIsAllocated) {
  // clang-format off
  const struct { std::string_view bytes; const char* message; } cases[] = {
      {"257\r\n", "Matrix order 257 exceeds the largest supported order, 256"},
      {"100000000", "Matrix order 100000000 exceeds the largest supported order, 256"},
      {"$7FFFFFFF\r\n1 2", "Matrix order 2147483647 exceeds the largest supported order, 256"},
  };
  // clang-format on
  for (const auto& c : cases) {
    MatrixStore store;
    LoadMatrixBytes("2\r\n1 2\r\n3 4\r\n", store);
    EXPECT_TRUE(FailsWith([&] { LoadMatrixBytes(c.bytes, store); }, ErrorKind::OrderTooLarge, c.message))
        << c.bytes;
    EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{1, 2}, {3, 4}})) << "matrix left untouched";
  }
}

TEST(LoadMatrixBytes, TheLargestOrderIsRead) {
  const MatrixStore store = Read("256\r\n0.5");
  ASSERT_EQ(store.MatrixOrder, 256);
  ASSERT_EQ(store.CorrMatrix.size(), 256u);
  for (const std::vector<double>& row : store.CorrMatrix) ASSERT_EQ(row.size(), 256u);
  EXPECT_EQ(store.CorrMatrix[0][0], 0.5);
  EXPECT_EQ(store.CorrMatrix[255][255], 0.0);
}

TEST(LoadMatrixBytes, AValueBeyondTheDoubleRangeIsFloatingPointOverflow) {
  EXPECT_TRUE(FailsWith([] { Read("2\r\n1 1e400\r\n1 1\r\n"); }, ErrorKind::FloatOverflow,
                        "Floating point overflow"));
}

TEST(LoadMatrixBytes, ALoadLeavesNothingOfTheOneBefore) {
  MatrixStore store;
  store.InputFileName = "b.txt";
  LoadMatrixBytes("4\r\n1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n13 14 15 16\r\n", store);
  LoadMatrixBytes("2\r\n0.5 0.25\r\n", store);
  EXPECT_EQ(store.MatrixOrder, 2);
  EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{0.5, 0.25}, {0, 0}}));
  EXPECT_EQ(store.InputFileName, "b.txt");
  LoadMatrixBytes("3\r\n1 2 3\r\n", store);
  EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{1, 2, 3}, {0, 0, 0}, {0, 0, 0}}));
}

}  // namespace
}  // namespace qalt
