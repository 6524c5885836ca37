// qalt-report on the matrices that really go wrong: a failure is followed by
// why, a doubtful result by warnings, and --strict turns a warning into a
// failure that writes nothing.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/tool_run.h"
#include "tests/stats/diagnosis_fixtures.h"
#include "tests/stats/engine_matrices.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A matrix file of `rows`, every value written so that it reads back exactly.
std::string MatrixFileText(const TReal2DArray& rows) {
  std::string text = std::to_string(rows.size()) + "\r\n";
  for (const std::vector<double>& row : rows) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      char digits[32];
      const auto end = std::to_chars(digits, digits + sizeof digits, row[k]).ptr;
      text += (k ? " " : "") + std::string(digits, end);
    }
    text += "\r\n";
  }
  return text;
}

std::string WithPrefix(const std::string& prefix, const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += prefix + line + "\n";
  return text;
}

const std::string kOpening = "                Таблица частных корреляций\n\n";

// Equal correlations of -0.5 but one pair perfectly correlated: the first
// partial correlation exceeds 1, the next divides by zero.
const TReal2DArray kIndefiniteWithAPerfectPair = {{1, 1, 0.5}, {1, 1, -0.5}, {0.5, -0.5, 1}};
// Not positive definite: a value of -2.813 before a square root of a
// negative number.
const TReal2DArray kIndefiniteToASquareRoot = {
    {1, -0.9, -0.8, -0.2}, {-0.9, 1, -0.2, 0.8}, {-0.8, -0.2, 1, 0}, {-0.2, 0.8, 0, 1}};

const Lines kSingularWarnings = {
    "The matrix is singular, so its partial correlations say nothing about the variables: 10 of the 10 "
    "print as 1.000 or -1.000.",
    "Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * variable 2 + 0.5 * "
    "variable 3 + 0.5 * variable 4."};
const Lines kIndefiniteWarnings = {
    "The matrix is not positive definite (its smallest eigenvalue is -0.2), and the sub-matrix of variables "
    "1, 2 and 3 alone already has the negative determinant -0.512.",
    "3 of the 3 partial correlations exceed 1 in magnitude, which no real variables allow: (2, 1) = -1.500, "
    "(3, 1) = -1.500 and (3, 2) = -1.500."};
const std::string kStrictLine =
    "qalt-report: --strict: the result is warned of above, so nothing of it was written.\n";

class ExplainedRun : public testing::ScratchFolder {
 protected:
  testing::ToolResult Run(const std::vector<std::string>& args) { return RunTool(QALT_REPORT_BINARY, args); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// The message line exactly as before, then the cause and where it stopped;
// the lines before the failure are still written and the status stays 1.
TEST_F(ExplainedRun, AFailureIsExplainedAfterItsMessage) {
  const std::string namedTable =
      ",Height,Weight,Age,Weight again\n"
      "Height,1,0.5,0.3,0.5\nWeight,0.5,1,0.2,1\nAge,0.3,0.2,1,0.2\nWeight again,0.5,1,0.2,1\n";
  const std::string stopAtFirstPair =
      "The computation stopped at the pair (2, 1): its partial correlation would need the square root of a "
      "negative number or zero divided by zero.";
  // clang-format off
  const struct {
    std::string name;
    std::string bytes;
    std::string partialReport;
    Lines err;
  } cases[] = {
      {"duplicated.txt", MatrixFileText(testing::kDuplicatedVariable), kOpening + "        1      2      3\n",
       {"Invalid floating point operation.",
        "Variables 2 and 4 are identical: the same variable entered twice.", stopAtFirstPair}},
      {"named.csv", namedTable, kOpening + "        1      2      3\n",
       {"Invalid floating point operation.",
        "The variables Weight and Weight again are identical: the same variable entered twice.",
        "The computation stopped at the pair (2, 1) of Weight and Height: its partial correlation would need "
        "the square root of a negative number or zero divided by zero."}},
      {"perfect_pair.txt", MatrixFileText(kIndefiniteWithAPerfectPair),
       kOpening + "        1      2\n 2  1.667\n",
       {"Floating point division by zero.", "Variables 1 and 2 are perfectly correlated (r = 1).",
        "The computation stopped at the pair (3, 1): its partial correlation would divide by zero."}},
      {"indefinite.txt", MatrixFileText(kIndefiniteToASquareRoot),
       kOpening + "        1      2      3\n 2 -2.813\n",
       {"Invalid floating point operation.",
        "The matrix is not positive definite (its smallest eigenvalue is -0.389415), and the sub-matrix of "
        "variables 1, 2 and 3 alone already has the negative determinant -0.778.",
        "The computation stopped at the pair (3, 1): its partial correlation would need the square root of a "
        "negative number or zero divided by zero."}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = Write(c.name, c.bytes);
    for (const char* format : {"text", "json"}) {
      const testing::ToolResult r = Run({"--separator", ".", "--format", format, input});
      EXPECT_EQ(r.status, 1) << format;
      EXPECT_EQ(r.err, WithPrefix("qalt-report: ", c.err)) << format;
      if (std::string(format) == "text") {
        EXPECT_EQ(r.out, c.partialReport);
      }
    }
    // --strict changes nothing for a failure: it has no warning.
    EXPECT_EQ(Run({"--strict", "--separator", ".", input}).err, WithPrefix("qalt-report: ", c.err));
  }
}

// A run that succeeds on a matrix that makes the report meaningless says so
// and keeps its status and its output.
TEST_F(ExplainedRun, ADoubtfulResultIsWarnedOf) {
  const struct {
    std::string name;
    TReal2DArray rows;
    Lines warnings;
  } cases[] = {
      {"items_and_sum.txt", testing::kItemsAndSum, kSingularWarnings},
      {"indefinite.txt", testing::kIndefinite3, kIndefiniteWarnings},
      {"longley.txt", testing::LongleyCorrelations(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = Write(c.name, MatrixFileText(c.rows));
    for (const char* format : {"text", "json", "csv"}) {
      const testing::ToolResult r = Run({"--format", format, input});
      EXPECT_EQ(r.status, 0) << format;
      EXPECT_EQ(r.err, WithPrefix("qalt-report: warning: ", c.warnings)) << format;
      EXPECT_NE(r.out, "") << format;
    }
  }
  const testing::ToolResult sum = Run({"--separator", ".", dir_ / "items_and_sum.txt"});
  EXPECT_NE(sum.out.find(" 5  1.000  1.000  1.000  1.000\n"), std::string::npos) << sum.out;
}

// With --strict a warning fails the run before anything is written: no
// report on standard output, no -o file, an earlier -o file kept as it was.
TEST_F(ExplainedRun, StrictMakesAWarningAFailureThatWritesNothing) {
  const fs::path input = Write("items_and_sum.txt", MatrixFileText(testing::kItemsAndSum));
  const std::string failed = WithPrefix("qalt-report: warning: ", kSingularWarnings) + kStrictLine;
  for (const char* format : {"text", "json", "csv"}) {
    SCOPED_TRACE(format);
    const testing::ToolResult toStdout = Run({"--strict", "--format", format, input});
    EXPECT_EQ(toStdout.status, 1);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(toStdout.err, failed);

    const fs::path fresh = dir_ / "fresh.out", heatmap = dir_ / "fresh.svg";
    const testing::ToolResult toFile =
        Run({"--strict", "--format", format, "-o", fresh, "--heatmap", heatmap, input});
    EXPECT_EQ(toFile.status, 1);
    EXPECT_EQ(toFile.err, failed);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(heatmap));

    const fs::path kept = Write("kept.out", "kept");
    EXPECT_EQ(Run({"--strict", "--format", format, "-o", kept, input}).status, 1);
    EXPECT_EQ(testing::ReadBytes(kept), "kept");
  }
  // A sound matrix passes --strict as it is.
  const fs::path sound = Write("longley.txt", MatrixFileText(testing::LongleyCorrelations()));
  const testing::ToolResult strict = Run({"--strict", sound});
  EXPECT_EQ(strict.status, 0);
  EXPECT_EQ(strict.err, "");
  EXPECT_EQ(strict.out, Run({sound}).out);
}

// The explanation and the warnings of three small files, the same whatever
// the format: names as written (b, B, c with b = c), listwise deletion that
// leaves 3 cases of 20 variables, and a combination of 39 terms.
TEST_F(ExplainedRun, MessagesOfRawDataAndLongCombinations) {
  const std::string data = QALT_TEST_DATA_DIR;
  const std::string stopAtFirstPair = "The computation stopped at the pair (2, 1) of ";
  const std::string sqrtOfNegative =
      ": its partial correlation would need the square root of a negative number or zero divided by zero.";
  // clang-format off
  const struct {
    std::vector<std::string> args;
    int status;
    Lines err;
  } cases[] = {
      {{"--data", data + "/names_b_B_c.csv"}, 1,
       {"Invalid floating point operation.",
        "The variables b and c are identical: the same variable entered twice.",
        stopAtFirstPair + "B and b" + sqrtOfNegative}},
      {{"--data", data + "/listwise_3_of_20.csv"}, 1,
       {"Invalid floating point operation.",
        "Only 3 of the 10 cases read have a value for every variable (listwise deletion), fewer than the 20 "
        "variables, so the correlation matrix computed from them is singular; qalt-report --pairwise computes "
        "each correlation from every case that has both of its values.",
        "The variable x2 is a linear combination of others: x2 = 0.9982 * x1 - 0.1438 * x7; 17 more variables "
        "depend linearly on others.",
        stopAtFirstPair + "x2 and x1" + sqrtOfNegative}},
      {{data + "/combination_of_39.txt"}, 0,
       {"warning: The matrix is singular, so its partial correlations say nothing about the variables: 780 of "
        "the 780 print as 1.000 or -1.000.",
        "warning: Variable 40 is a linear combination of others: variable 40 = 0.3 * variable 4 - 0.3 * "
        "variable 8 + 0.3 * variable 12 - 0.3 * variable 16 + 0.3 * variable 20 - 0.3 * variable 24 + 0.3 * "
        "variable 28 - 0.3 * variable 32 + 31 more terms, with weights from -0.05 to 0.1."}},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const char* format : {"text", "json", "summary"}) {
      SCOPED_TRACE(c.args.back() + " as " + format);
      std::vector<std::string> args = {"--format", format};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const testing::ToolResult r = Run(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, WithPrefix("qalt-report: ", c.err));
    }
  }
  // The matrix check says the same first, then what the matrix shows.
  const testing::ToolResult check = Run({"--check", "--data", data + "/listwise_3_of_20.csv"});
  EXPECT_EQ(
      check.err.substr(0, check.err.find('\n')),
      "check: Only 3 of the 10 cases read have a value for every variable (listwise deletion), fewer than "
      "the 20 variables, so the correlation matrix computed from them is singular; qalt-report --pairwise "
      "computes each correlation from every case that has both of its values.");
  EXPECT_NE(Run({"--check", "--data", data + "/names_b_B_c.csv"})
                .err.find("\ncheck: The variables b and c are identical: the same variable entered twice.\n"),
            std::string::npos);
}

// Above 256 variables a value left unsettled on too few cases says so right
// after its message, whatever that message.
TEST_F(ExplainedRun, AnUnsettledValueOfTooFewCasesSaysSoFirst) {
  std::string wide;
  for (int k = 0; k < 300; ++k) wide += (k ? ",v" : "v") + std::to_string(k + 1);
  for (int c = 0; c < 4; ++c) {
    wide += '\n';
    for (int k = 0; k < 300; ++k)
      wide += (k ? "," : "") + std::to_string((k * 7 + c * c * 13 + k * k * c) % 17);
  }
  const testing::ToolResult r = Run({"--data", Write("wide.csv", wide + '\n')});
  EXPECT_EQ(r.status, 1);
  const std::string afterMessage = r.err.substr(r.err.find('\n') + 1);
  EXPECT_EQ(
      afterMessage.substr(0, afterMessage.find('\n')),
      "qalt-report: The data have 4 cases, fewer than the 300 variables, so the correlation matrix computed "
      "from them is singular.")
      << r.err;
}

// The matrix check names the variables by the names the file gives them.
TEST_F(ExplainedRun, CheckNamesTheVariables) {
  const fs::path input = Write("named.csv",
                               ",Height,Weight,Age,Weight again\n"
                               "Height,1,0.5,0.3,0.5\nWeight,0.5,1,0.2,1\nAge,0.3,0.2,1,0.2\n"
                               "Weight again,0.5,1,0.2,1\n");
  const testing::ToolResult r = Run({"--check", input});
  EXPECT_NE(
      r.err.find(
          "check: The variables Weight and Weight again are identical: the same variable entered twice.\n"),
      std::string::npos)
      << r.err;
}

// The failure in JSON: the specified message, its cause sentence by
// sentence and the variables they name, beside the failed pair.
TEST_F(ExplainedRun, JsonGivesTheFailureWithItsCauseAndVariables) {
  const testing::ToolResult r =
      Run({"--format", "json", Write("duplicated.txt", MatrixFileText(testing::kDuplicatedVariable))});
  EXPECT_EQ(r.status, 1);
  const nlohmann::json error = nlohmann::json::parse(r.out)["error"];
  EXPECT_EQ(error["message"], "Invalid floating point operation");
  EXPECT_EQ(error["cause"], nlohmann::json::parse(R"([
      "Variables 2 and 4 are identical: the same variable entered twice.",
      "The computation stopped at the pair (2, 1): its partial correlation would need the square root of a negative number or zero divided by zero."])"));
  EXPECT_EQ(error["variables"], nlohmann::json::parse("[1, 2, 4]"));
  EXPECT_EQ(error["at"], "pair");
  EXPECT_EQ(error["row"], 2);
  EXPECT_EQ(error["column"], 1);
}

// Condition about 1e12: the warning counts the printed values that the
// JSON's certificates do not make certain and names the first of them.
TEST_F(ExplainedRun, AnIllConditionedMatrixNamesItsUncertainValues) {
  const fs::path input = Write("conditioned.txt", MatrixFileText(testing::Conditioned(8, 1e12, 1)));
  const testing::ToolResult json = Run({"--format", "json", input});
  EXPECT_EQ(json.status, 0);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  std::vector<std::string> uncertain;
  for (const nlohmann::json& pair : doc["pairs"]) {
    if (!pair["certain"].get<bool>()) {
      uncertain.push_back("(" + std::to_string(pair["row"].get<int>()) + ", " +
                          std::to_string(pair["column"].get<int>()) + ")");
    }
  }
  ASSERT_GT(uncertain.size(), 3u);
  const bool kmoUncertain = !doc["kmo_certain"].get<bool>();
  const std::size_t count = uncertain.size() + (kmoUncertain ? 1 : 0);
  const std::string warning =
      std::to_string(count) + " printed values are not certain in the last digit: " + uncertain[0] + ", " +
      uncertain[1] + ", " + uncertain[2] + ", " + std::to_string(uncertain.size() - 3) + " more" +
      (kmoUncertain ? " and the KMO measure." : ".");
  EXPECT_EQ(doc["warnings"], nlohmann::json::array({warning}));

  const testing::ToolResult text = Run({input});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "qalt-report: warning: " + warning + "\n");
  EXPECT_EQ(Run({"--strict", input}).status, 1);
  // The exact engine's values are certain: nothing to warn of.
  EXPECT_EQ(Run({"--exact", input}).err, "");
}

// The significant digits of a JSON number: "-0.00012300" has 5, "1.5e-17" 2.
int SignificantDigits(const std::string& number) {
  const std::string mantissa = number.substr(0, number.find_first_of("eE"));
  std::string digits;
  for (const char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? 1 : static_cast<int>(digits.size() - first);
}

// Every number of the document, outside its strings.
std::vector<std::string> NumbersOf(const std::string& document) {
  std::vector<std::string> numbers;
  bool inString = false;
  for (std::size_t k = 0; k < document.size(); ++k) {
    const char c = document[k];
    if (inString) {
      if (c == '\\') ++k;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end = document.find_first_of(",]} \n", k);
      numbers.push_back(document.substr(k, end - k));
      k = end - 1;
    }
  }
  return numbers;
}

TEST_F(ExplainedRun, JsonNumbersHaveAtMostSeventeenDigits) {
  const std::string harman = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt";
  const std::vector<std::vector<std::string>> runs = {
      {"--format", "json", "--n", "305", "--drop-below", "0.8", harman},
      {"--format", "json", Write("random.txt", MatrixFileText(testing::RandomCorrelationMatrix(12, 3)))},
      {"--format", "json", Write("conditioned.txt", MatrixFileText(testing::Conditioned(10, 1e10, 2)))},
      {"--format", "json", "--exact", Write("exact.txt", MatrixFileText(testing::Conditioned(6, 1e6, 4)))},
      {"--format", "json", Write("indefinite.txt", MatrixFileText(testing::kIndefinite3))},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const testing::ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> numbers = NumbersOf(r.out);
    EXPECT_GT(numbers.size(), 10u);
    for (const std::string& number : numbers) EXPECT_LE(SignificantDigits(number), 17) << number;
  }
}

}  // namespace
}  // namespace qalt
