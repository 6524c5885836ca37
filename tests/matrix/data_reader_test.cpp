// Raw data, cases x variables, read into correlations: compared with R's
// cor() on the same cases (use = "complete.obs" and "pairwise.complete.obs").
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "matrix/byte_source.h"
#include "matrix/data_reader.h"
#include "matrix/input_file.h"
#include "reader_test_support.h"
#include "tests/scratch_folder.h"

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
      {"Pearson, listwise", {CorrelationMethod::Pearson, false, {}},
       0.92562819679535335, 0.57303609167935732, 0.46831497090375535, 6},
      {"Pearson, pairwise", {CorrelationMethod::Pearson, true, {}},
       0.87246985740307648, 0.57303609167935721, 0.49251828131120429, 6},
      {"Spearman, listwise", {CorrelationMethod::Spearman, false, {}},
       0.92763365704391754, 0.54285714285714282, 0.40583972495671389, 6},
      {"Spearman, pairwise", {CorrelationMethod::Spearman, true, {}},
       0.91895621194946997, 0.54285714285714282, 0.50452497910951299, 6},
  };
  // clang-format on
  for (const Expected& c : cases) {
    const MatrixStore store = ReadData(kData, c.options);
    ASSERT_EQ(store.MatrixOrder, 3) << c.name;
    EXPECT_EQ(store.VariableNames, (std::vector<std::string>{"h", "w", "a"})) << c.name;
    EXPECT_EQ(store.CaseCount, c.cases) << c.name;
    EXPECT_EQ(store.CasesRead, 8) << c.name;  // complete or not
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

// Polychoric estimates come later, in the statistics layer: the reader
// keeps every case's values, complete or not, and computes no matrix. A
// variable of one value is left for the estimate to refuse in its words.
TEST(RawData, PolychoricKeepsTheColumnsOfEveryCase) {
  DataOptions options;
  options.method = CorrelationMethod::Polychoric;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MatrixStore store =
      ReadData(",x,y,z\n\"1\",2,3,5\n\"2\",NA,1,5\n\"3\",4,,5\n\"4\",1,2,5\n\"5\",3,3,5\n", options);
  ASSERT_EQ(store.MatrixOrder, 3);
  EXPECT_TRUE(store.CorrMatrix.empty());
  EXPECT_EQ(store.VariableNames, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(store.CasesRead, 5);
  ASSERT_EQ(store.DataColumns.size(), 3u);
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double u, double v) {
             return u == v || (std::isnan(u) && std::isnan(v));
           });
  };
  EXPECT_TRUE(same(store.DataColumns[0], {2, nan, 4, 1, 3}));
  EXPECT_TRUE(same(store.DataColumns[1], {3, 1, nan, 2, 3}));
  EXPECT_TRUE(same(store.DataColumns[2], {5, 5, 5, 5, 5}));
  // Another load leaves no columns behind.
  MatrixStore reused = store;
  LoadInputBytes("2\n1 0.5\n0.5 1\n", InputFormat::Qalt, {}, reused);
  EXPECT_TRUE(reused.DataColumns.empty());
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
      {"x,,z\n1,1,NA\n2,2,NA\n3,NA,3\nNA,3,4\n5,NA,5\nNA,6,6\n", {CorrelationMethod::Pearson, true, {}},
       "The variables \"x\" and column 2 share 2 cases; at least 3 are needed"},
      {"x,y\n1,2\n2,NA\n3,NA\n4,5\n", {}, "The variable \"y\" has 2 values; at least 3 are needed"},
      {"x,y,z\n1,5,1\n2,5,2\n3,5,3\n4,6,NA\n", {}, "The variable \"y\" is constant over the 3 complete cases"},
      {"x,y,z\n1,2,NA\n2,NA,1\nNA,1,2\n3,3,3\n4,4,4\n5,NA,5\n", {},
       "Only 2 cases have a value for every variable; at least 3 are needed"},
      {"x,y,z\n1,1,NA\n2,2,NA\n3,NA,3\nNA,3,4\n5,NA,5\nNA,6,6\n", {CorrelationMethod::Pearson, true, {}},
       "The variables \"x\" and \"y\" share 2 cases; at least 3 are needed"},
      // Constant over the cases a pair shares, not over its own.
      {"x,y,z\n0.1,1,1\n0.1,2,2\n0.1,3,3\n2,NA,4\n", {CorrelationMethod::Pearson, true, {}},
       "The variable \"x\" is constant over the 3 cases it shares with \"y\""},
      {"x,y,z\n0.1,1,1\n0.1,2,2\n0.1,3,3\n2,NA,4\n", {CorrelationMethod::Spearman, true, {}},
       "The variable \"x\" is constant over the 3 cases it shares with \"y\""},
      {"x,y,z\n1,5,1\n2,5,2\n3,5,3\n4,6,NA\n", {CorrelationMethod::Spearman, false, {}},
       "The variable \"y\" is constant over the 3 cases it shares with \"x\""},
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

// kData's lines with `label(k)` before each, k = 0 for the header, and
// `delimiter` and decimal commas where it is a semicolon.
std::string Labelled(const std::function<std::string(int)>& label, char delimiter = ',') {
  std::string text;
  int line = 0;
  for (std::size_t start = 0; start < kData.size(); ++line) {
    const std::size_t end = kData.find('\n', start);
    std::string cells(kData.substr(start, end - start));
    if (delimiter != ',') {
      for (char& c : cells) c = c == ',' ? delimiter : c == '.' ? ',' : c;
    }
    text += label(line) + delimiter + cells + "\n";
    start = end + 1;
  }
  return text;
}

// kData without its header.
std::string Headerless() { return std::string(kData.substr(kData.find('\n') + 1)); }

const char kLabelsNote[] =
    "column 1 has no name and holds case labels (R's row names, pandas' index), so it is not read as a "
    "variable";

TEST(RawData, CaseLabelsAndHeaderlessFilesGiveTheSameCorrelations) {
  const std::vector<std::string> kNames = {"h", "w", "a"};
  const std::vector<std::string> kColumns = {"column 1", "column 2", "column 3"};
  const std::string kHeaderlessNote =
      "line 1 holds numbers only, so it is read as the first case, not as a header; the variables are named "
      "\"column 1\" to \"column 3\" (--header reads it as names)";
  // clang-format off
  const struct {
    const char* name;
    std::string bytes;
    std::optional<bool> header;
    std::vector<std::string> names;
    std::vector<std::string> notes;
  } cases[] = {
      {"pandas df.to_csv() with its index",
       Labelled([](int k) { return k == 0 ? std::string() : std::to_string(k - 1); }), {}, kNames, {kLabelsNote}},
      {"R write.csv(x), row names",
       Labelled([](int k) { return "\"" + (k == 0 ? std::string() : std::to_string(k)) + "\""; }), {}, kNames,
       {kLabelsNote}},
      {"R write.csv2(x), row names", Labelled([](int k) {
         return "\"" + (k == 0 ? std::string() : std::to_string(k)) + "\""; }, ';'), {}, kNames, {kLabelsNote}},
      {"text labels, some of them numbers",
       Labelled([](int k) { return k == 0 ? "" : k % 3 ? "case " + std::to_string(k) : std::to_string(k); }), {},
       kNames, {kLabelsNote}},
      {"case numbers, then text labels",
       Labelled([](int k) { return k == 0 ? "" : k < 5 ? std::to_string(k + 10) : "x" + std::to_string(k); }), {},
       kNames, {kLabelsNote}},
      {"headerless, guessed", Headerless(), {}, kColumns, {kHeaderlessNote}},
      {"headerless, --no-header", Headerless(), false, kColumns, {}},
      {"a header of names, --header", std::string(kData), true, kNames, {}},
  };
  // clang-format on
  for (const DataOptions& method : {DataOptions{}, DataOptions{CorrelationMethod::Pearson, true, {}},
                                    DataOptions{CorrelationMethod::Spearman, false, {}},
                                    DataOptions{CorrelationMethod::Spearman, true, {}}}) {
    const MatrixStore expected = ReadData(kData, method);
    for (const auto& c : cases) {
      DataOptions options = method;
      options.header = c.header;
      const MatrixStore store = ReadData(c.bytes, options);
      EXPECT_EQ(store.CorrMatrix, expected.CorrMatrix) << c.name;
      EXPECT_EQ(store.CaseCount, expected.CaseCount) << c.name;
      EXPECT_EQ(store.VariableNames, c.names) << c.name;
      EXPECT_EQ(store.ReadingNotes, c.notes) << c.name;
    }
  }
}

TEST(RawData, AnUnnamedVariableIsNamedByItsColumn) {
  // A filtered data frame's index reads as a variable, and the user is told.
  const std::vector<std::string> kCountNote = {
      "column 1 has no name and begins with integers like case numbers, but they do not go on one by one, so "
      "it is read as a variable, \"column 1\""};
  // clang-format off
  const struct {
    const char* name; std::string bytes; std::optional<bool> header; std::vector<std::string> names;
    std::vector<std::string> notes;
  } cases[] = {
      {"between named ones, beside a column named 2", "a,,2\n1,2,3\n2,1,3\n3,3,1\n4,5,2\n", {}, {"a", "column 2", "2"}, {}},
      {"first, over integers that never go on by one", ",y\n5,1\n3,2\n9,4\n1,3\n", {}, {"column 1", "y"}, {}},
      {"first, over numbers", ",y\n0.5,1\n1.5,2\n2.5,4\n3.5,3\n", {}, {"column 1", "y"}, {}},
      {"first, over a filtered index", ",y\n0,1\n1,2\n3,4\n4,3\n", {}, {"column 1", "y"}, kCountNote},
      {"first, over an index with one missing", ",y\n1,1\n2,2\nNA,4\n4,3\n5,5\n", {}, {"column 1", "y"}, kCountNote},
      {"a first line of numbers named by --header", "1,2\n1,2\n2,1\n3,3\n4,5\n", true, {"1", "2"}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    DataOptions options;
    options.header = c.header;
    const MatrixStore store = ReadData(c.bytes, options);
    EXPECT_EQ(store.VariableNames, c.names) << c.name;
    EXPECT_EQ(store.ReadingNotes, c.notes) << c.name;
  }
}

TEST(RawData, LayoutsThatCannotBeReadSaySo) {
  // clang-format off
  const struct { std::string bytes; const char* message; } cases[] = {
      {"a,,column 2\n1,2,3\n2,1,3\n3,3,1\n",
       "Line 1, column 2: the column has no name, and the name it would be given, \"column 2\", is column 3's"},
      {",column 1\n5,1\n3,2\n9,4\n",
       "Line 1, column 1: the column has no name, and the name it would be given, \"column 1\", is column 2's"},
      {",a\n1,2\n2,3\n3,1\n", "Line 1: a data file needs at least 2 variables besides the case labels of column 1"},
      {"1\n2\n3\n", "Line 1: a data file needs at least 2 variables, but this has 1 column"},
      {"x,y\n1,2\n2,\"3\n", "Line 3, column 2: a quote that is never closed"},
      {"x,y\x1A\n1,2\n", "Line 1, column 2: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      // After a label of text, one with a quote inside is read cell by cell, from its start.
      {"\"\",\"a\",\"b\"\n\"a\",1,0.5\nb\"\",1.5,x\n", "Line 3, column 3: \"x\" in variable \"b\" is not a number"},
      // Control characters that a message echoes are escaped, never sent raw.
      {std::string("x,y\n1,2\n2,a\0b\n", 14), "Line 3, column 2: \"a\\x00b\" in variable \"y\" is not a number"},
      {"x,y\n1,2\n2,\x1B[31mred\n", "Line 3, column 2: \"\\x1b[31mred\" in variable \"y\" is not a number"},
      {"x,\"y\x07\"\n1,2\n2,\xC2\x9B" "1m\n",
       "Line 3, column 2: \"\\u009b1m\" in variable \"y\\x07\" is not a number"},
      {"\"a\tb\",\"a\tb\"\n1,2\n", "Line 1, column 2: the name \"a\\x09b\" is repeated (first in column 1)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith([&] { ReadData(c.bytes); }, ErrorKind::TableFormat, c.message)) << c.message;
  }
}

TEST(RawData, MoreThanFourThousandVariablesAreRefusedBeforeAnythingIsKept) {
  std::string header;
  for (int k = 0; k < 5000; ++k) header += "v" + std::to_string(k) + ",";
  EXPECT_TRUE(FailsWith([&] { ReadData(header + "\n"); }, ErrorKind::TooManyVariables,
                        "Line 1: more than 4096 variables; at most 4096 are supported"));
}

// Cases of three variables that are hard to sum: a large offset, a drift
// through it, a variable that changes only from one block of cases to the
// next, and missing values.
struct GeneratedCases {
  std::vector<std::vector<double>> rows;  // NaN where a value is missing
};

GeneratedCases HardCases(int count) {
  GeneratedCases cases;
  for (int k = 0; k < count; ++k) {
    const double x = 1e9 + 0.5 * k + std::sin(k);
    const double y = 3 * std::cos(0.7 * k) + 1e-3 * k;
    const double z = (k / 64) % 5 + ((k % 7 == 3) ? std::nan("") : 0.0);
    cases.rows.push_back({x, y, z});
  }
  return cases;
}

// Shortest round-trip spelling, the same in every locale.
std::string Spelled(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// One line a case; `cell` spells each value (NaN included), `lineEnd` ends each line.
std::string DataText(const GeneratedCases& cases, char delimiter,
                     const std::function<std::string(double)>& cell, std::string_view lineEnd) {
  std::string text = std::string("x") + delimiter + "y" + delimiter + "z" + std::string(lineEnd);
  for (const std::vector<double>& row : cases.rows) {
    for (std::size_t k = 0; k < row.size(); ++k) text += (k ? std::string(1, delimiter) : "") + cell(row[k]);
    text += lineEnd;
  }
  return text;
}

std::string PlainCell(double v) { return std::isnan(v) ? "NA" : Spelled(v); }

// r from two passes in extended precision over the complete cases.
double TwoPassCorrelation(const GeneratedCases& cases, int a, int b) {
  std::vector<const std::vector<double>*> complete;
  for (const auto& row : cases.rows) {
    if (!std::isnan(row[0]) && !std::isnan(row[1]) && !std::isnan(row[2])) complete.push_back(&row);
  }
  Extended ma = 0, mb = 0;
  for (const auto* row : complete) {
    ma += (*row)[a];
    mb += (*row)[b];
  }
  ma /= complete.size();
  mb /= complete.size();
  Extended aa = 0, bb = 0, ab = 0;
  for (const auto* row : complete) {
    const Extended da = (*row)[a] - ma, db = (*row)[b] - mb;
    aa += da * da;
    bb += db * db;
    ab += da * db;
  }
  return static_cast<double>(ab / std::sqrt(aa * bb));
}

TEST(RawData, ManyCasesAgreeWithTwoPassesInExtendedPrecision) {
  // Blocks of cases and a partial last one; the error bound is about 1.5e-14.
  for (int count : {65, 128, 129, 1000, 20011}) {
    const GeneratedCases cases = HardCases(count);
    const MatrixStore store = ReadData(DataText(cases, ',', PlainCell, "\n"));
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
      EXPECT_NEAR(store.CorrMatrix[a][b], TwoPassCorrelation(cases, a, b), 1e-13) << count << " " << a << b;
    }
  }
}

TEST(RawData, ExtremeMagnitudesAgreeWithTwoPassesInExtendedPrecision) {
  // Products of these overflow or underflow in double: their blocks are
  // summed in extended precision.
  GeneratedCases cases;
  for (int k = 0; k < 150; ++k) {
    const double huge = k == 100 ? 1.7976931348623157e308 : (k % 9) * 1e307;
    cases.rows.push_back({huge, 1e-300 * std::sin(k), std::cos(k) + k});
  }
  const MatrixStore store = ReadData(DataText(cases, ',', PlainCell, "\n"));
  for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
    EXPECT_NEAR(store.CorrMatrix[a][b], TwoPassCorrelation(cases, a, b), 1e-13) << a << b;
  }
}

// Cases of several variables for the pairwise sums: offsets far from zero,
// ties, a variable whose values where another is missing lie far from the
// rest, and missing values in patterns of their own for each variable; more
// than one batch of blocks and a partial last block.
GeneratedCases ManyVariables(int count, int variables) {
  GeneratedCases cases;
  for (int k = 0; k < count; ++k) {
    std::vector<double> row;
    for (int v = 0; v < variables; ++v) {
      double value = 1e6 * v + std::sin(0.37 * k * (v + 1)) + 0.01 * k;
      if (v % 4 == 1) value = static_cast<double>((k * (v + 3)) % 11);  // ties
      if (v == 2) value = k % 5 == 0 ? 1e5 : std::cos(0.9 * k);         // far off where variable 3 is missing
      if (v == 3 && k % 5 == 0) value = std::nan("");
      if (v != 2 && (k * 7 + v * 13) % (v + 6) == 0) value = std::nan("");
      row.push_back(value);
    }
    cases.rows.push_back(row);
  }
  return cases;
}

std::string CaseText(const GeneratedCases& cases) {
  std::string text;
  for (std::size_t v = 0; v < cases.rows.front().size(); ++v) text += (v ? ",v" : "v") + std::to_string(v);
  text += "\n";
  for (const std::vector<double>& row : cases.rows) {
    for (std::size_t k = 0; k < row.size(); ++k) text += (k ? "," : "") + PlainCell(row[k]);
    text += "\n";
  }
  return text;
}

// Average ranks from 1 in extended precision.
std::vector<Extended> AverageRanks(const std::vector<Extended>& values) {
  std::vector<Extended> ranks(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    Extended below = 0, equal = 0;
    for (const Extended v : values) {
      below += v < values[k] ? 1 : 0;
      equal += v == values[k] ? 1 : 0;
    }
    ranks[k] = below + (equal + 1) / 2;
  }
  return ranks;
}

// r of variables a and b in two passes in extended precision, over the cases
// with every value (listwise) or with both (pairwise), of ranks for Spearman.
double ReferenceCorrelation(const GeneratedCases& cases, std::size_t a, std::size_t b, DataOptions options) {
  std::vector<Extended> x, y;
  for (const std::vector<double>& row : cases.rows) {
    const bool complete = std::none_of(row.begin(), row.end(), [](double v) { return std::isnan(v); });
    if (options.pairwise ? std::isnan(row[a]) || std::isnan(row[b]) : !complete) continue;
    x.push_back(row[a]);
    y.push_back(row[b]);
  }
  if (options.method == CorrelationMethod::Spearman) {
    x = AverageRanks(x);
    y = AverageRanks(y);
  }
  Extended mx = 0, my = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    mx += x[k];
    my += y[k];
  }
  mx /= x.size();
  my /= y.size();
  Extended xx = 0, yy = 0, xy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    xx += (x[k] - mx) * (x[k] - mx);
    yy += (y[k] - my) * (y[k] - my);
    xy += (x[k] - mx) * (y[k] - my);
  }
  return static_cast<double>(xy / std::sqrt(xx * yy));
}

TEST(RawData, EveryMethodAndRuleAgreesWithTwoPassesInExtendedPrecision) {
  // Pearson's pairwise sums are within about 3e-14; ranks are summed exactly.
  const struct {
    const char* name;
    DataOptions options;
    double tolerance;
  } methods[] = {
      {"Pearson, pairwise", {CorrelationMethod::Pearson, true, {}}, 1e-13},
      {"Spearman, listwise", {CorrelationMethod::Spearman, false, {}}, 1e-15},
      {"Spearman, pairwise", {CorrelationMethod::Spearman, true, {}}, 1e-15},
  };
  for (const int count : {70, 2500}) {
    const GeneratedCases cases = ManyVariables(count, 11);
    const std::string text = CaseText(cases);
    for (const auto& m : methods) {
      const MatrixStore store = ReadData(text, m.options);
      for (std::size_t a = 0; a < 11; ++a) {
        for (std::size_t b = a + 1; b < 11; ++b) {
          EXPECT_NEAR(store.CorrMatrix[a][b], ReferenceCorrelation(cases, a, b, m.options), m.tolerance)
              << m.name << ", " << count << " cases, " << a << " " << b;
          EXPECT_EQ(store.CorrMatrix[a][b], store.CorrMatrix[b][a]);
        }
      }
    }
  }
}

TEST(RawData, ExtremeMagnitudesPairwiseAgreeWithTwoPassesInExtendedPrecision) {
  // Products of these overflow or underflow in double: their pairs are
  // computed again in two passes.
  GeneratedCases cases;
  for (int k = 0; k < 150; ++k) {
    const double huge = k == 100 ? 1.7976931348623157e308 : (k % 9) * 1e307;
    cases.rows.push_back({huge, 1e-300 * std::sin(k), k % 7 == 2 ? std::nan("") : std::cos(k) + k});
  }
  const std::string text = CaseText(cases);
  for (const CorrelationMethod method : {CorrelationMethod::Pearson, CorrelationMethod::Spearman}) {
    const MatrixStore store = ReadData(text, {method, true, {}});
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
      EXPECT_NEAR(store.CorrMatrix[a][b], ReferenceCorrelation(cases, a, b, {method, true, {}}), 1e-13)
          << static_cast<int>(method) << " " << a << b;
    }
  }
}

TEST(RawData, PairwiseWithNothingMissingIsTheListwiseMatrix) {
  GeneratedCases cases = ManyVariables(1500, 9);
  for (std::vector<double>& row : cases.rows) {
    for (double& v : row) v = std::isnan(v) ? 0.5 : v;
  }
  const std::string text = CaseText(cases);
  for (const CorrelationMethod method : {CorrelationMethod::Pearson, CorrelationMethod::Spearman}) {
    const MatrixStore listwise = ReadData(text, {method, false, {}});
    const MatrixStore pairwise = ReadData(text, {method, true, {}});
    EXPECT_EQ(pairwise.CorrMatrix, listwise.CorrMatrix) << static_cast<int>(method);
    EXPECT_EQ(pairwise.CaseCount, 1500);
  }
}

// Pairwise Pearson from an input that reads again is read first keeping no
// case, and again, keeping them, once a value is missing: either way the
// store, or the failure, is that of the one read that keeps every case.
TEST(RawData, PairwisePearsonReadFirstWithoutTheCasesIsTheReadThatKeepsThem) {
  GeneratedCases cases = ManyVariables(3000, 5);
  for (std::vector<double>& row : cases.rows) {
    for (double& v : row) v = std::isnan(v) ? 0.25 : v;
  }
  const std::string complete = CaseText(cases);
  GeneratedCases late = cases;
  late.rows[2990][3] = std::nan("");
  const std::string labels = ",a,b\n1,1,2\n2,2,1\n3,3,5\n4,4,4\n";
  const struct {
    const char* what;
    std::string bytes;
  } inputs[] = {
      {"nothing missing", complete},
      {"a value missing after many plain lines", CaseText(late)},
      {"case numbers in a first column", labels},
      {"a constant variable", "a,b\n1,2\n1,3\n1,4\n"},
      {"a value missing, then a cell that is not a number", complete + "1,,3,4,5\n1,2,x,4,5\n"},
      {"a cell that is not a number, then a value missing", complete + "1,2,x,4,5\n1,,3,4,5\n"},
  };
  const DataOptions pairwise{CorrelationMethod::Pearson, true, {}};
  for (const auto& input : inputs) {
    std::optional<MatrixStore> kept, first;
    std::string keptFailure, firstFailure;
    try {
      MemoryByteSource source(input.bytes);
      kept.emplace();
      qalt::ReadData(source, ',', pairwise, *kept);
    } catch (const Error& e) {
      keptFailure = e.what();
    }
    try {
      first.emplace();
      LoadInputBytes(input.bytes, InputFormat::Data, pairwise, *first);
    } catch (const Error& e) {
      firstFailure = e.what();
    }
    EXPECT_EQ(firstFailure, keptFailure) << input.what;
    if (!keptFailure.empty()) continue;
    EXPECT_EQ(first->CorrMatrix, kept->CorrMatrix) << input.what;
    EXPECT_EQ(first->VariableNames, kept->VariableNames) << input.what;
    EXPECT_EQ(first->ReadingNotes, kept->ReadingNotes) << input.what;
    EXPECT_EQ(first->CaseCount, kept->CaseCount) << input.what;
    EXPECT_EQ(first->CasesRead, kept->CasesRead) << input.what;
    EXPECT_EQ(first->Missing, kept->Missing) << input.what;
  }
  MemoryByteSource source(complete);
  MatrixStore store;
  EXPECT_TRUE(ReadCompleteData(source, ',', pairwise, store));
  const std::string lateText = CaseText(late);
  MemoryByteSource lacking(lateText);
  MatrixStore untouched;
  EXPECT_FALSE(ReadCompleteData(lacking, ',', pairwise, untouched));
  EXPECT_EQ(untouched.MatrixOrder, 0);
}

TEST(RawData, EverySpellingOfALineReadsAsAPlainLineDoes) {
  // Large enough to be read in parts on several threads.
  const GeneratedCases cases = HardCases(12000);
  const MatrixStore plain = ReadData(DataText(cases, ',', PlainCell, "\n"));
  ASSERT_GT(*plain.CaseCount, 10000);
  const auto commaPoint = [](double v) {
    std::string text = PlainCell(v);
    for (char& c : text) c = c == '.' ? ',' : c;
    return text;
  };
  const std::string plainText = DataText(cases, ',', PlainCell, "\n");
  const std::string lastLineOpen = plainText.substr(0, plainText.size() - 1);
  const auto blankLineEvery = [&](int lines) {
    std::string text;
    for (std::size_t k = 0, line = 0; k < plainText.size(); ++k) {
      text += plainText[k];
      if (plainText[k] == '\n' && ++line % lines == 0) text += "\r\n";
    }
    return text;
  };
  // clang-format off
  const struct { const char* name; std::string bytes; } spellings[] = {
      {"CR LF", DataText(cases, ',', PlainCell, "\r\n")},
      {"CR", DataText(cases, ',', PlainCell, "\r")},
      {"spaces and tabs", DataText(cases, ',', [](double v) { return " \t" + PlainCell(v) + "  "; }, "\n")},
      {"missing as empty, NaN, nan and .", DataText(cases, ',', [](double v) {
           static int n = 0;
           static const char* const kMarks[] = {"", "NaN", "nan", ".", " NA "};
           return std::isnan(v) ? std::string(kMarks[n++ % 5]) : Spelled(v); }, "\n")},
      {"cells longer than a plain one", DataText(cases, ',', [](double v) {
           return std::isnan(v) ? "NA" : (v < 0 ? "-" : "+") + std::string(80, '0') + Spelled(std::fabs(v)); },
           "\n")},
      {"exponents", DataText(cases, ',', [](double v) {
           char text[64];
           return std::isnan(v) ? "NA"
                                : std::string(text, std::to_chars(text, text + sizeof text, v,
                                                                   std::chars_format::scientific).ptr); }, "\n")},
      {"semicolons and decimal commas", DataText(cases, ';', commaPoint, "\n")},
      {"tabs and decimal commas", DataText(cases, '\t', commaPoint, "\n")},
      {"blank lines everywhere", DataText(cases, ',', PlainCell, "\n\n")},
      {"a blank line now and then", blankLineEvery(97)},
      {"a blank line in a later part", blankLineEvery(5000)},
      {"no line end after the last case", lastLineOpen},
      {"every cell quoted (csv.QUOTE_ALL)", DataText(cases, ',', [](double v) {
           return "\"" + (std::isnan(v) ? std::string() : Spelled(v)) + "\""; }, "\n")},
      {"quoted cells with spaces around", DataText(cases, ';', [&](double v) {
           return " \"" + (std::isnan(v) ? std::string("NA") : commaPoint(v)) + "\"\t"; }, "\r\n")},
  };
  // clang-format on
  for (const auto& c : spellings) {
    const MatrixStore store = ReadData(c.bytes);
    EXPECT_EQ(store.CorrMatrix, plain.CorrMatrix) << c.name;
    EXPECT_EQ(store.CaseCount, plain.CaseCount) << c.name;
    EXPECT_EQ(store.CasesRead, plain.CasesRead) << c.name;
  }
}

TEST(RawData, LabelsOverManyPlainLinesGiveTheSameCorrelations) {
  // Large enough to be read in parts on several threads, while the labels
  // change from case numbers to text in the middle of a part.
  const GeneratedCases cases = HardCases(60011);
  const std::string plain = DataText(cases, ',', PlainCell, "\n");
  const MatrixStore expected = ReadData(plain);
  // clang-format off
  const struct { const char* name; std::function<std::string(int)> label; } labellings[] = {
      {"pandas' index", [](int k) { return std::to_string(k); }},
      {"R's quoted row names", [](int k) { return "\"" + std::to_string(k + 1) + "\""; }},
      {"text, quoted and bare", [](int k) { return k % 2 ? "\"case, " + std::to_string(k) + "\"" : " c" + std::to_string(k); }},
      {"case numbers, then text", [](int k) { return k < 30000 ? std::to_string(k) : "c" + std::to_string(k); }},
  };
  // clang-format on
  for (const auto& c : labellings) {
    std::string labelled;
    int line = -1;
    for (std::size_t start = 0; start < plain.size(); ++line) {
      const std::size_t end = plain.find('\n', start);
      labelled += (line < 0 ? std::string() : c.label(line)) + "," + plain.substr(start, end + 1 - start);
      start = end + 1;
    }
    const MatrixStore store = ReadData(labelled);
    EXPECT_EQ(store.CorrMatrix, expected.CorrMatrix) << c.name;
    EXPECT_EQ(store.CaseCount, expected.CaseCount) << c.name;
    EXPECT_EQ(store.VariableNames, (std::vector<std::string>{"x", "y", "z"})) << c.name;
    EXPECT_EQ(store.ReadingNotes, std::vector<std::string>{kLabelsNote}) << c.name;
  }
}

TEST(RawData, FaultsAfterManyPlainLinesNameTheirLine) {
  std::string lines = "x,y\n";
  for (int k = 0; k < 30000; ++k) lines += std::to_string(k) + "," + std::to_string(k % 13) + "\n";
  // clang-format off
  const struct { std::string tail; const char* message; } cases[] = {
      {"1,b\n", "Line 30002, column 2: \"b\" in variable \"y\" is not a number"},
      {"1,\"b\"\n", "Line 30002, column 2: \"b\" in variable \"y\" is not a number"},
      {"1,\" 2\"\n", "Line 30002, column 2: \" 2\" in variable \"y\" is not a number"},
      {"1,\"2\"3\n", "Line 30002, column 2: text after the closing quote"},
      {"\"1\",\"2\" \"\n", "Line 30002, column 2: text after the closing quote"},
      // A Ctrl-Z byte would end a matrix file; here it would drop the cases after it.
      {"\x1A" "1,2,b\n", "Line 30002, column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {"1,2\x1A\n3,4\n", "Line 30002, column 2: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {"1,\"2\x1A\"\n", "Line 30002, column 2: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {"\x1A", "Line 30002, column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {"1,2,3\n", "Line 30002: 3 cells, but the header names 2 variables"},
      {"1\n", "Line 30002: 1 cells, but the header names 2 variables"},
      {"1e400,2\n", "Line 30002, column 1: \"1e400\" in variable \"x\" is beyond the range of a double"},
      {"\n\n1,2" + std::string(5000, '0') + "\n",
       "Line 30004, column 2: a cell of more than 4096 bytes"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith([&] { ReadData(lines + c.tail); }, ErrorKind::TableFormat, c.message)) << c.message;
  }
}

class RawDataFileTest : public testing_support::ScratchFolder {};

TEST_F(RawDataFileTest, ReadsAcrossTheEdgesOfItsBuffer) {
  // A CR LF split by the first refill, a number split by the second, and
  // a Ctrl-Z byte, which fails on its line, not an end of the data.
  const std::size_t kBuffer = FileByteSource::kBufferBytes;
  std::string bytes = "a;b\r\n";
  for (int k = 0; bytes.size() < kBuffer - 40; ++k)
    bytes += std::to_string(k) + ";" + std::to_string(k % 7) + ",5\r\n";
  bytes.append(kBuffer - 1 - bytes.size() - 6, ' ');
  bytes += "1;2,25\r\n";  // the CR is the buffer's last byte
  while (bytes.size() < 2 * kBuffer - 3) bytes += "3;4,5\r\n7;1\r\n";
  bytes += "12345,5;6\r\n";
  ASSERT_EQ(bytes[kBuffer - 1], '\r');
  const std::filesystem::path path = Write("cases.csv", bytes);
  MatrixStore fromFile;
  LoadInput(path.string(), InputFormat::Data, {}, fromFile);
  const MatrixStore fromBytes = ReadData(bytes);
  EXPECT_EQ(fromFile.CorrMatrix, fromBytes.CorrMatrix);
  EXPECT_EQ(fromFile.CaseCount, fromBytes.CaseCount);
  EXPECT_GT(*fromFile.CaseCount, 100000);

  const std::string marked = bytes +
                             "\x1A"
                             "b;a\r\n";
  const std::string message = "Line " + std::to_string(std::count(bytes.begin(), bytes.end(), '\n') + 1) +
                              ", column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end";
  const std::filesystem::path markedPath = Write("marked.csv", marked);
  MatrixStore store;
  EXPECT_TRUE(FailsWith([&] { LoadInput(markedPath.string(), InputFormat::Data, {}, store); },
                        ErrorKind::TableFormat, message));
  EXPECT_TRUE(FailsWith([&] { ReadData(marked); }, ErrorKind::TableFormat, message));
}

// Variables chosen by name, number or range read as a file of only those
// columns reads; a column left out may hold anything, and every message
// gives the file's own column.
TEST(RawData, ChosenColumnsReadAsAFileOfThemAlone) {
  // kData with an identifier before it and a text column between w and a.
  const std::string wide =
      Labelled([](int line) { return line == 0 ? std::string("id") : "c" + std::to_string(line); });
  std::string withGroup;
  for (std::size_t start = 0, line = 0; start < wide.size(); ++line) {
    const std::size_t end = wide.find('\n', start);
    std::string cells = wide.substr(start, end - start);
    const std::size_t lastComma = cells.rfind(',');
    cells.insert(lastComma, line == 0 ? ",group" : line % 2 ? ",x" : ",y");
    withGroup += cells + "\n";
    start = end + 1;
  }
  const MatrixStore plain = ReadData(kData);
  struct Choice {
    std::vector<std::string> columns;
    bool exclude;
  };
  for (const Choice& c :
       {Choice{{"h-w", "a"}, false}, Choice{{"2", "3", "5"}, false}, Choice{{"w-h", "a"}, false},
        Choice{{"id", "group"}, true}, Choice{{"1", "4"}, true}}) {
    DataOptions options;
    options.columns = c.columns;
    options.exclude = c.exclude;
    const MatrixStore chosen = ReadData(withGroup, options);
    EXPECT_EQ(chosen.VariableNames, plain.VariableNames) << c.columns[0];
    EXPECT_EQ(chosen.CorrMatrix, plain.CorrMatrix) << c.columns[0];
    EXPECT_EQ(chosen.CaseCount, plain.CaseCount) << c.columns[0];
  }
  DataOptions text;
  text.columns = {"h", "group"};
  DataOptions unknown;
  unknown.columns = {"h", "z"};
  DataOptions one;
  one.columns = {"id", "group", "h", "a"};
  one.exclude = true;
  DataOptions headerless;
  headerless.columns = {"1-2"};
  // clang-format off
  const struct { std::string bytes; DataOptions options; const char* message; } refused[] = {
      {withGroup, text, "Line 2, column 4: \"x\" in variable \"group\" is not a number"},
      {withGroup, unknown, "The list of columns names \"z\", which is neither a variable of the data nor a "
                           "column number from 1 to 5"},
      {withGroup, one, "The list of columns leaves 1 variable; at least 2 are needed"},
      {"id,x,y\n1,2,3\n2,3\n", headerless, "Line 3: 2 cells, but the header names 3 variables"},
  };
  // clang-format on
  for (const auto& c : refused) {
    EXPECT_TRUE(FailsWith([&] { ReadData(c.bytes, c.options); }, ErrorKind::TableFormat, c.message))
        << c.message;
  }
}

}  // namespace
}  // namespace qalt
