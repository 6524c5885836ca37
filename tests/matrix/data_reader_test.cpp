// Raw data, cases x variables, read into correlations: compared with R's
// cor() on the same cases (use = "complete.obs" and "pairwise.complete.obs").
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "matrix/input_file.h"
#include "reader_test_support.h"

namespace qalt {
namespace {

using testing_support::FailsWith;

MatrixStore ReadData(std::string_view bytes, DataOptions options = {}) {
  MatrixStore store;
  LoadInputBytes(bytes, InputFormat::Data, options, store);
  return store;
}

// Missing values as R writes them (NA) and as pandas does (empty); a tie in
// w and in "a" for the ranks.
constexpr std::string_view kData = "h,w,a\n1.5,2,3\n2.5,1,4\n3,4,NA\n4.25,3,1\n5,5,2\n6,5,6\n,7,5\n7.5,6,7\n";

struct Expected {
  const char* name;
  DataOptions options;
  double hw, ha, wa;  // R's values
  std::int64_t cases;
};

TEST(RawData, CorrelationsAsRComputesThem) {
  // clang-format off
  const Expected cases[] = {
      {"Pearson, listwise", {CorrelationMethod::Pearson, false},
       0.92562819679535335, 0.57303609167935732, 0.46831497090375535, 6},
      {"Pearson, pairwise", {CorrelationMethod::Pearson, true},
       0.87246985740307648, 0.57303609167935721, 0.49251828131120429, 6},
      {"Spearman, listwise", {CorrelationMethod::Spearman, false},
       0.92763365704391754, 0.54285714285714282, 0.40583972495671389, 6},
      {"Spearman, pairwise", {CorrelationMethod::Spearman, true},
       0.91895621194946997, 0.54285714285714282, 0.50452497910951299, 6},
  };
  // clang-format on
  for (const Expected& c : cases) {
    const MatrixStore store = ReadData(kData, c.options);
    ASSERT_EQ(store.MatrixOrder, 3) << c.name;
    EXPECT_EQ(store.VariableNames, (std::vector<std::string>{"h", "w", "a"})) << c.name;
    EXPECT_EQ(store.CaseCount, c.cases) << c.name;
    const TReal2DArray& r = store.CorrMatrix;
    EXPECT_NEAR(r[0][1], c.hw, 1e-12) << c.name;
    EXPECT_NEAR(r[0][2], c.ha, 1e-12) << c.name;
    EXPECT_NEAR(r[1][2], c.wa, 1e-12) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r[i][i], 1) << c.name;
      for (int j = 0; j < 3; ++j) EXPECT_EQ(r[i][j], r[j][i]) << c.name;
    }
  }
}

TEST(RawData, SpreadsheetSpellingsAndMissingMarks) {
  // Semicolons with decimal commas, CR LF, a BOM; "." and NaN are missing.
  const std::string semicolons =
      "\xEF\xBB\xBF"
      "h;w;a\r\n1,5;2;3\r\n2,5;1;4\r\n3;4;.\r\n4,25;3;1\r\n5;5;2\r\n6;5;6\r\nNaN;7;5\r\n"
      "7,5;6;7\r\n";
  const MatrixStore store = ReadData(semicolons);
  EXPECT_NEAR(store.CorrMatrix[0][1], 0.92562819679535335, 1e-12);
  EXPECT_EQ(store.CaseCount, 6);
}

TEST(RawData, StableFarFromZero) {
  // A large common offset: a one-pass sum of squares would lose every digit.
  const MatrixStore store = ReadData("x,y\n1000000000.5,1\n1000000001.5,3\n1000000002.5,2\n1000000003.5,5\n");
  // cor(c(0,1,2,3), c(1,3,2,5)) in R
  EXPECT_NEAR(store.CorrMatrix[0][1], 0.83152184062029988, 1e-12);
}

TEST(RawData, BadColumnsAreRefusedByName) {
  // clang-format off
  const struct { std::string bytes; DataOptions options; const char* message; } cases[] = {
      {"x,y\n1,2\n2,b\n3,1\n", {}, "Line 3, column 2: \"b\" in variable \"y\" is not a number"},
      {"x,y\n1,2\n2,2\n3,2\n", {}, "The variable \"y\" is constant"},
      // An unnamed variable is named by its column.
      {"x,\n1,2\n2,b\n3,1\n", {}, "Line 3, column 2: \"b\" is not a number"},
      {"x,\n1,2\n2,2\n3,2\n", {}, "The variable column 2 is constant"},
      {",y\n1,2\nNA,1\nNA,3\n4,5\n", {}, "The variable column 1 has 2 values; at least 3 are needed"},
      {"x,,z\n1,1,NA\n2,2,NA\n3,NA,3\nNA,3,4\n5,NA,5\nNA,6,6\n", {CorrelationMethod::Pearson, true},
       "The variables \"x\" and column 2 share 2 cases; at least 3 are needed"},
      {"x,y\n1,2\n2,NA\n3,NA\n4,5\n", {}, "The variable \"y\" has 2 values; at least 3 are needed"},
      {"x,y,z\n1,2,NA\n2,NA,1\nNA,1,2\n3,3,3\n4,4,4\n5,NA,5\n", {},
       "Only 2 cases have a value for every variable; at least 3 are needed"},
      {"x,y,z\n1,1,NA\n2,2,NA\n3,NA,3\nNA,3,4\n5,NA,5\nNA,6,6\n", {CorrelationMethod::Pearson, true},
       "The variables \"x\" and \"y\" share 2 cases; at least 3 are needed"},
      {"x,y\n1,2\n2,1,0\n", {}, "Line 3: 3 cells, but the header names 2 variables"},
      {"x,x\n1,2\n", {}, "Line 1, column 2: the name \"x\" is repeated (first in column 1)"},
      {"x\n1\n2\n3\n", {}, "Line 1: a data file needs a header of at least 2 variables"},
      {"", {}, "The data file is empty; it needs a header of names"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith([&] { ReadData(c.bytes, c.options); }, ErrorKind::TableFormat, c.message))
        << c.bytes;
  }
}

TEST(RawData, MoreThanFourThousandVariablesAreRefusedBeforeAnythingIsKept) {
  std::string header;
  for (int k = 0; k < 5000; ++k) header += "v" + std::to_string(k) + ",";
  EXPECT_TRUE(FailsWith([&] { ReadData(header + "\n"); }, ErrorKind::TooManyVariables,
                        "Line 1: more than 4096 variables; at most 4096 are supported"));
}

}  // namespace
}  // namespace qalt
