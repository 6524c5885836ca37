// The matrix written as a matrix file: the bytes of the format, and values
// that the reader turns back into exactly the doubles written.

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/attempt.h"
#include "core/error.h"
#include "matrix/matrix_store.h"
#include "matrix/number_syntax.h"
#include "output/matrix_file_text.h"
#include "report/number_text.h"
#include "tests/cli/tool_run.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::output {
namespace {

using testing::StoreOf;

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The shortest text of this double is read, through the reader's 64-bit
// significand, as a midpoint between two doubles, and that rounds to the
// other neighbour.
constexpr double kShortestReadsAsItsNeighbour = -0x1.c35d78c496551p-1;

void ExpectSameBits(const MatrixStore& written, const MatrixStore& read) {
  ASSERT_EQ(read.MatrixOrder, written.MatrixOrder);
  for (int i = 0; i < written.MatrixOrder; ++i) {
    for (int j = 0; j < written.MatrixOrder; ++j) {
      ASSERT_EQ(Bits(read.CorrMatrix[i][j]), Bits(written.CorrMatrix[i][j]))
          << "(" << i << ", " << j << ") written as " << MatrixValueText(written.CorrMatrix[i][j]);
    }
  }
}

void ExpectRoundTrip(const MatrixStore& store) {
  MatrixStore read;
  LoadMatrixBytes(MatrixFileText(store), read);
  ExpectSameBits(store, read);
}

TEST(MatrixFileText, TheFormatsBytes) {
  EXPECT_EQ(MatrixFileText(StoreOf({{1, 0.5}, {0.5, 1}})), "2\r\n1 0.5\r\n0.5 1\r\n");
  EXPECT_EQ(MatrixFileText(StoreOf({})), "0\r\n");
  EXPECT_EQ(MatrixFileText(StoreOf({{-0.0}})), "1\r\n-0\r\n");
}

TEST(MatrixFileText, ValuesReadBackBitForBit) {
  const double smallestSubnormal = std::numeric_limits<double>::denorm_min();
  const double largest = std::numeric_limits<double>::max();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e-5, "1e-05"},
      {1e308, "1e+308"},
      {largest, "1.7976931348623157e+308"},
      {-largest, "-1.7976931348623157e+308"},
      {smallestSubnormal, "5e-324"},
      {0x1.ffffffffffffep-1023, "2.225073858507201e-308"},  // the largest subnormal
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {1.0 / 3, "0.3333333333333333"},
      {kShortestReadsAsItsNeighbour, "-0.88157250785585906"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatrixValueText(c.value), c.text);
    EXPECT_EQ(Bits(ConvertRealToken(MatrixValueText(c.value))), Bits(c.value)) << c.text;
  }
  // The fault the longer text avoids.
  EXPECT_NE(Bits(ConvertRealToken(RoundTripText(kShortestReadsAsItsNeighbour))),
            Bits(kShortestReadsAsItsNeighbour));

  TReal2DArray special(4, std::vector<double>(4));
  for (int k = 0; k < 16; ++k) special[k / 4][k % 4] = cases[k % std::size(cases)].value;
  ExpectRoundTrip(StoreOf(special));
}

TEST(MatrixFileText, RandomMatricesReadBackBitForBit) {
  ExpectRoundTrip(StoreOf(testing::RandomCorrelationMatrix(40, 3)));
  // Every finite double is as likely as any other bit pattern: all
  // exponents, subnormals, and texts whose shortest form the reader would
  // move about once in twenty thousand.
  std::mt19937_64 engine(15);
  TReal2DArray bits(256, std::vector<double>(256));
  for (auto& row : bits) {
    for (double& value : row) {
      do {
        value = std::bit_cast<double>(engine());
      } while (!std::isfinite(value));
    }
  }
  ExpectRoundTrip(StoreOf(bits));
}

TEST(MatrixFileText, WhatTheFormatCannotHoldIsRefused) {
  MatrixStore wide;
  wide.MatrixOrder = kMaxMatrixOrder + 1;
  wide.CorrMatrix.assign(kMaxMatrixOrder + 1, std::vector<double>(kMaxMatrixOrder + 1, 0.5));
  const std::optional<Error> tooMany = Attempt([&] { MatrixFileText(wide); });
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->message(), "257 variables exceed the format's largest order, 256");
  ExpectRoundTrip(StoreOf(TReal2DArray(kMaxMatrixOrder, std::vector<double>(kMaxMatrixOrder, 0.25))));

  MatrixStore infinite = StoreOf({{1, 0}, {0, 1}});
  infinite.CorrMatrix[1][0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(MatrixFileText(infinite), Error);
}

class WriteMatrixFileTest : public testing::ScratchFolder {};

TEST_F(WriteMatrixFileTest, WritesTheFileOrNothing) {
  const std::filesystem::path path = dir_ / "copy.txt";
  const MatrixStore store = StoreOf(testing::RandomCorrelationMatrix(5, 9));
  WriteMatrixFile(path, store);
  MatrixStore read;
  LoadMatrixFile(path, read);
  ExpectSameBits(store, read);

  MatrixStore wide;
  wide.MatrixOrder = 300;
  wide.CorrMatrix.assign(300, std::vector<double>(300, 0));
  const std::filesystem::path refused = dir_ / "wide.txt";
  const std::optional<Error> tooMany = Attempt([&] { WriteMatrixFile(refused, wide); });
  ASSERT_TRUE(tooMany);
  const std::string cannotWrite = "Cannot write " + refused.string() + " as a matrix file: ";
  EXPECT_EQ(tooMany->message(), cannotWrite + "300 variables exceed the format's largest order, 256");
  EXPECT_EQ(tooMany->kind(), ErrorKind::OrderTooLarge);
  EXPECT_FALSE(std::filesystem::exists(refused));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // the copy only

  MatrixStore notFinite = StoreOf({{1, 0}, {0, 1}});
  notFinite.CorrMatrix[0][1] = -std::numeric_limits<double>::infinity();
  const std::optional<Error> infinite = Attempt([&] { WriteMatrixFile(refused, notFinite); });
  ASSERT_TRUE(infinite);
  EXPECT_EQ(infinite->message(), cannotWrite + "the value in row 1, column 2 is not a finite number");
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace qalt::output
