// qalt-report on the files researchers have, through the built tool:
// delimited correlation matrices as R, pandas and a spreadsheet write them,
// raw data, standard input, and the messages of the files that do not read.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/tool_run.h"
#include "tests/report/worked_example.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(QALT_SOURCE_DIR) + "/Data/example.txt";

// The worked example's matrix as the usual tools write it.
const std::string kRWriteCsv = "\"\",\"a\",\"b\",\"c\"\n\"a\",1,0.6,0.2\n\"b\",0.6,1,0.5\n\"c\",0.2,0.5,1\n";
const std::string kPandasToCsv = ",a,b,c\na,1.0,0.6,0.2\nb,0.6,1.0,0.5\nc,0.2,0.5,1.0\n";
const std::string kSpreadsheet = ";a;b;c\r\na;1;0,6;0,2\r\nb;0,6;1;0,5\r\nc;0,2;0,5;1\r\n";
const std::string kHeaderless = "1,0.6,0.2\n0.6,1,0.5\n0.2,0.5,1\n";

// Cases with a tie in y and a missing value in z (case 3).
const std::string kCases = "x,y,z\n1,2,3\n2,2,1\n3,5,NA\n4,4,2\n5,6,6\n6,6,4\n";

std::string WorkedReport() {
  std::string text;
  for (const std::string& line : testing::WorkedExampleReport(".")) text += line + "\n";
  return text;
}

class QaltReportInputs : public testing::ScratchFolder {
 protected:
  testing::ToolResult Run(const std::vector<std::string>& args) {
    return RunTool(QALT_REPORT_BINARY, args, "C.UTF-8");
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The matrix the tool read or computed, from its JSON.
  std::vector<std::vector<double>> MatrixOf(const nlohmann::json& json) {
    const std::size_t order = json["order"];
    std::vector<std::vector<double>> r(order, std::vector<double>(order, 1.0));
    for (const auto& pair : json["pairs"]) {
      const int i = pair["row"].get<int>() - 1, j = pair["column"].get<int>() - 1;
      r[i][j] = r[j][i] = pair["r"];
    }
    return r;
  }
};

TEST_F(QaltReportInputs, TheWorkedExampleAsEveryToolWritesIt) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
  } cases[] = {
      {"R write.csv(cor(x)), guessed", kRWriteCsv, {}},
      {"R write.csv(cor(x)) as a table", kRWriteCsv, {"--input-format", "table"}},
      {"pandas DataFrame.corr().to_csv()", kPandasToCsv, {}},
      {"spreadsheet: semicolons, decimal commas, CR LF", kSpreadsheet, {}},
      {"headerless square table, guessed", kHeaderless, {}},
      {"headerless square table of tabs", "1\t0.6\t0.2\n0.6\t1\t0.5\n0.2\t0.5\t1\n", {}},
      {"matrix file with LF line ends, guessed", "3\n1.0 0.6 0.2\n0.6 1.0 0.5\n0.2 0.5 1.0\n", {}},
      {"matrix file as qalt",
       "3\r\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0\r\n",
       {"--input-format", "qalt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(Write("matrix.csv", c.bytes));
    const testing::ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, WorkedReport()) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST_F(QaltReportInputs, AChosenFormatOverridesTheGuess) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"a table read as a matrix file",
       kRWriteCsv,
       {"--input-format", "qalt"},
       "qalt-report: Invalid numeric input.\n"},
      {"a matrix file read as a table",
       "3\r\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0\r\n",
       {"--input-format", "table"},
       "qalt-report: Line 2: more rows than the 1 columns of values; a correlation matrix is square.\n"},
      {"a matrix read as data",
       kHeaderless,
       {"--input-format", "data", "--header"},
       // Its first row is taken for the names, as asked.
       "qalt-report: The variable \"1\" has 2 values; at least 3 are needed.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(Write("input.csv", c.bytes));
    const testing::ToolResult r = Run(args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST_F(QaltReportInputs, RawDataByMethodAndMissingValues) {
  // pandas: df.dropna().corr(), df.corr() (pairwise), and the same with
  // method="spearman" (ties averaged).
  const struct {
    const char* what;
    std::vector<std::string> options;
    int n;
    double xy, xz, yz;
    const char* missing;
  } cases[] = {
      {"Pearson, listwise",
       {"--data"},
       5,
       0.9644856443408241,
       0.5891593474125826,
       0.7798128673650545,
       "listwise"},
      {"Pearson as --input-format data",
       {"--input-format", "data"},
       5,
       0.9644856443408241,
       0.5891593474125826,
       0.7798128673650545,
       "listwise"},
      {"Pearson, pairwise",
       {"--pairwise", "--data"},
       5,
       0.9030828858565617,
       0.5891593474125826,
       0.7798128673650545,
       "pairwise"},
      {"Spearman, listwise",
       {"--method", "spearman", "--data"},
       5,
       0.9486832980505138,
       0.6,
       0.7905694150420948,
       "listwise"},
      {"Spearman, pairwise",
       {"--method=spearman", "--pairwise", "--data"},
       5,
       0.9121593238215745,
       0.6,
       0.7905694150420948,
       "pairwise"},
  };
  const std::string data = Write("cases.csv", kCases);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(data);
    const testing::ToolResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.what << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["n"], c.n) << c.what;
    EXPECT_EQ(json["missing"], c.missing) << c.what;
    // Pairwise correlations say so on standard error, never in the output.
    const std::string note =
        "qalt-report: note: correlations from all complete pairs of each two variables (pairwise); the "
        "smallest pair has 5 cases\n";
    EXPECT_EQ(r.err, std::string(c.missing) == "pairwise" ? note : "") << c.what;
    EXPECT_EQ(json["variables"], (nlohmann::json{"x", "y", "z"})) << c.what;
    const auto m = MatrixOf(json);
    EXPECT_NEAR(m[1][0], c.xy, 1e-14) << c.what;
    EXPECT_NEAR(m[2][0], c.xz, 1e-14) << c.what;
    EXPECT_NEAR(m[2][1], c.yz, 1e-14) << c.what;
  }
}

// What the reader guessed of a file's layout, said on standard error beside
// the same output as from the plain file.
TEST_F(QaltReportInputs, GuessedLayoutsOfRawDataAreNoted) {
  const std::string labels =
      "qalt-report: note: column 1 has no name and holds case labels (R's row names, pandas' index), so it "
      "is "
      "not read as a variable\n";
  const std::string headerless =
      "qalt-report: note: line 1 holds numbers only, so it is read as the first case, not as a header; the "
      "variables are named \"column 1\" to \"column 3\" (--header reads it as names)\n";
  const std::string kCasesOnly = kCases.substr(kCases.find('\n') + 1);
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    std::string err;
    nlohmann::json names;
  } cases[] = {
      {"pandas df.to_csv() with its index",
       ",x,y,z\n0,1,2,3\n1,2,2,1\n2,3,5,NA\n3,4,4,2\n4,5,6,6\n5,6,6,4\n",
       {},
       labels,
       {"x", "y", "z"}},
      {"R write.csv(x) with row names",
       "\"\",\"x\",\"y\",\"z\"\n\"1\",1,2,3\n\"2\",2,2,1\n\"3\",3,5,NA\n\"4\",4,4,2\n\"5\",5,6,6\n\"6\",6,6,"
       "4\n",
       {},
       labels,
       {"x", "y", "z"}},
      {"headerless", kCasesOnly, {}, headerless, {"column 1", "column 2", "column 3"}},
      {"headerless, --no-header", kCasesOnly, {"--no-header"}, "", {"column 1", "column 2", "column 3"}},
      {"a header, --header", kCases, {"--header"}, "", {"x", "y", "z"}},
  };
  const testing::ToolResult plain = Run({"--format", "json", "--data", Write("plain.csv", kCases)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--data", Write("cases.csv", c.bytes)});
    const testing::ToolResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    nlohmann::json json = nlohmann::json::parse(r.out), expected = nlohmann::json::parse(plain.out);
    EXPECT_EQ(json["variables"], c.names) << c.what;
    EXPECT_EQ(MatrixOf(json), MatrixOf(expected)) << c.what;
    EXPECT_EQ(json["n"], 5) << c.what;
  }
}

TEST_F(QaltReportInputs, TablesAndDataFromStandardInput) {
  standardInput_ = Write("stdin.csv", kRWriteCsv);
  testing::ToolResult r = Run({"-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, WorkedReport());

  standardInput_ = Write("stdin-data.csv", kCases);
  r = Run({"--format", "json", "--data", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["n"], 5);

  standardInput_ = Write("stdin-bad.csv", ",a,b\na,1,0.5\nc,0.5,1\n");
  r = Run({"-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "qalt-report: Line 3, column 1: the row's name \"c\" differs from the header's name \"b\" for "
            "variable 2.\n");
}

TEST_F(QaltReportInputs, ABadTableNamesWhereAndWritesNothing) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    std::string message;  // as shown, with the full-stop rule applied
  } cases[] = {
      {"not square",
       ",a,b,c\na,1,0.6,0.2\nb,0.6,1,0.5\n",
       {},
       "The table ends after 2 rows of values, but has 3 columns; a correlation matrix is square."},
      {"names differ",
       ",a,b\na,1,0.5\nc,0.5,1\n",
       {},
       "Line 3, column 1: the row's name \"c\" differs from the header's name \"b\" for variable 2."},
      {"a cell not a number",
       ";a;b\na;1;0.5.1\nb;0,5;1\n",
       {},
       "Line 2, column 3: \"0.5.1\" is not a number."},
      {"a repeated name",
       ",a,a\na,1,0.5\na,0.5,1\n",
       {},
       // No full stop after a closing parenthesis, which sorts before ".".
       "Line 1, column 3: the name \"a\" is repeated (first in column 2)"},
      {"a case not a number",
       "x,y\n1,2\n2,b\n3,1\n",
       {"--data"},
       "Line 3, column 2: \"b\" in variable \"y\" is not a number."},
      {"an unnamed constant variable",
       "x,\n1,2\n2,2\n3,2\n",
       {"--data"},
       "The variable column 2 is constant."},
      {"a Ctrl-Z byte in raw data",
       "x,y\n1,2\n2,1\n\x1A"
       "3,3\n4,5\n",
       {"--data"},
       "Line 4, column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end."},
      {"a quote never closed, guessed",
       "\"a,b\n1,0.5\n0.5,1\n",
       {},
       "Line 1, column 1: a quote that is never closed."},
      {"a control character echoed",
       "x,y\n1,2\n2,\x1B]0;title\x07\n3,1\n",
       {"--data"},
       "Line 3, column 2: \"\\x1b]0;title\\x07\" in variable \"y\" is not a number."},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / "report.txt";
    std::vector<std::string> args = {"-o", out.string(), "--write-matrix", (dir_ / "copy.txt").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Write("bad.csv", c.bytes));
    const testing::ToolResult r = Run(args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "qalt-report: " + c.message + "\n") << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "copy.txt")) << c.what;
  }
}

// A table beyond a matrix file's 256 variables gives the same report: its
// labels of three digits shift their rows by one character, as from 100 on.
TEST_F(QaltReportInputs, MoreVariablesThanAMatrixFileHoldsGiveTheSameReport) {
  constexpr int kOrder = 300;
  std::string table;
  for (int i = 0; i < kOrder; ++i) {
    for (int j = 0; j < kOrder; ++j)
      table += (j ? "," : "") + std::string(i == j ? "1" : i - j == 1 || j - i == 1 ? "0.5" : "0");
    table += "\n";
  }
  const fs::path out = dir_ / "report.txt";
  const testing::ToolResult r = Run({"-o", out.string(), Write("band300.csv", table)});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));
  ASSERT_EQ(lines.size(), kOrder + 12u);
  std::string header = "  ";
  for (int c = 1; c < kOrder; ++c)
    header += std::string(c < 10 ? 6 : c < 100 ? 5 : 4, ' ') + std::to_string(c);
  EXPECT_EQ(lines[2], header);
  EXPECT_EQ(lines[kOrder + 2], header);
  // Rows 2 to 300; each value in a field of 6 after one space.
  EXPECT_EQ(lines[3], " 2  0.706");
  EXPECT_EQ(lines[3 + 98].substr(0, 3), "100");
  EXPECT_EQ(lines[3 + 98].size(), 3 + 7u * 99);
  const std::string& last = lines[kOrder + 1];
  EXPECT_EQ(last.substr(0, 10), "300  0.003");
  EXPECT_EQ(last.size(), 3 + 7u * (kOrder - 1));
  EXPECT_EQ(lines[kOrder + 3], "");
  EXPECT_EQ(lines[kOrder + 4].substr(0, 8), "\xCA\xF0\xE8\xF2\xE5\xF0\xE8\xE9");
}

TEST_F(QaltReportInputs, MoreVariablesThanATableHoldsAreRefusedBeforeReading) {
  std::string line = "1";
  for (int j = 1; j < 4097; ++j) line += ",0";
  const fs::path out = dir_ / "report.txt";
  const testing::ToolResult r = Run({"-o", out.string(), Write("wide.csv", line + "\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qalt-report: Line 1: more than 4096 variables; at most 4096 are supported.\n");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace qalt
