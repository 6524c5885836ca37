// qalt-report's machine-readable outputs, --check and --heatmap, through
// the built tool: bytes on each stream, files written, exit status.

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/tool_run.h"
#include "tests/explained_failure.h"
#include "tests/report/worked_example.h"
#include "tests/stats/engine_matrices.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

// The worked example holds r21 = 0.6, r31 = 0.2 and r32 = 0.5; WriteMatrixBesideTheReport spells
// out its bytes. Most expected digits below follow from these three numbers, so a change to the
// data file breaks many tests together.
const std::string kExample = std::string(QALT_SOURCE_DIR) + "/Data/example.txt";
const std::string kData = QALT_TEST_DATA_DIR;
const std::string kAsymmetric = kData + "/asymmetric.txt";
const std::string kIndefinite = kData + "/indefinite.txt";
const std::string kSingular = kData + "/singular.txt";
// Variables 1 and 2 have r = 1 here, so the pair (2, 1) can be computed but the pair (3, 1)
// cannot. That makes it the input for results that stop partway.
const std::string kDivisionByZero = kData + "/division_by_zero.txt";

const std::string kWorkedCsv =
    "row,column,row_name,column_name,r,partial,error_bound,certain\n"
    "2,1,2,1,0.6,0.5892556509887895,2.2834815635586206e-14,true\n"
    "3,1,3,1,0.2,-0.1443375672974064,1.1787771279914151e-14,true\n"
    "3,2,3,2,0.5,0.48479484492583735,1.745532971636488e-14,true\n";

// Tests start the built tool as a separate process and judge it by its streams, its files and its
// status: 0 for a finished report, 1 when reading, computing or writing fails, 2 for a command
// line not understood. Files that the tests create go below dir_, which comes from ScratchFolder.
class QaltReportOutputs : public testing::ScratchFolder {
 protected:
  // An fs::path may stand in the argument list because it converts implicitly to std::string on
  // POSIX systems. The default locale fixes the decimal separator of the text report; tests pass
  // ru_RU.UTF-8 where a decimal comma could creep in.
  testing::ToolResult Run(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
    return RunTool(QALT_REPORT_BINARY, args, locale);
  }
};

TEST_F(QaltReportOutputs, JsonOfTheWorkedExample) {
  // No engine is named, so the default one runs, and the numbers below are compared within
  // tolerances instead of digit for digit.
  const testing::ToolResult r = Run({"--format", "json", kExample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  // The order has to match the order of "pairs" in the document: (2, 1), (3, 1), (3, 2).
  const long double hand[] = {testing::kWorkedP21, testing::kWorkedP31, testing::kWorkedP32};
  for (int k = 0; k < 3; ++k) {
    // At this size 1e-15 is several units in the last place of a double, which leaves room for
    // rounding but not for a wrong formula. The MSA check is looser, half a unit in the fourth
    // decimal.
    EXPECT_NEAR(doc["pairs"][k]["partial"].get<double>(), static_cast<double>(hand[k]), 1e-15);
    EXPECT_NEAR(doc["msa"][k]["msa"].get<double>(), testing::kWorkedMsa[k], 5e-5);
  }
  // The squares of r add up to 0.36 + 0.04 + 0.25 = 0.65, the squared partials to 0.34722 +
  // 0.02083 + 0.23503 = 0.60308. So sum_r2_p2 is the sum of both kinds of squares, 1.25308, and
  // KMO is 0.65 / 1.25308 = 0.51872.
  EXPECT_NEAR(doc["kmo"].get<double>(), 0.518721, 5e-7);
  EXPECT_NEAR(doc["sum_r2"].get<double>(), 0.65, 1e-15);
  EXPECT_NEAR(doc["sum_r2_p2"].get<double>(), 1.253082, 5e-7);
  // Not a digit depends on the locale.
  EXPECT_EQ(Run({"--format=json", kExample}, "ru_RU.UTF-8").out, r.out);
}

TEST_F(QaltReportOutputs, CsvOfTheWorkedExample) {
  // A decimal comma taken from the Russian locale would split a number into two CSV fields, so
  // both locales have to give the same bytes.
  for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
    const testing::ToolResult r = Run({"--engine", "reference", "--format", "csv", kExample}, locale);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWorkedCsv) << locale;
    EXPECT_EQ(r.err, "");
  }
  const fs::path out = dir_ / "pairs.csv";
  EXPECT_EQ(Run({"--engine", "reference", "--format", "csv", "-o", out, kExample}).status, 0);
  EXPECT_EQ(testing::ReadBytes(out), kWorkedCsv);  // as it is: no code page, no CR
}

// The exact digits above are the reference engine's, the definition of the
// results; the default fast engine gives the same report and the same
// failures, with full-precision values that may differ in their last digits.
TEST_F(QaltReportOutputs, BothEnginesGiveTheSameReportAndFailures) {
  // One input succeeds and one fails partway. The text report can be compared byte for byte
  // because it prints three decimals, too few to show a difference in the last digits.
  for (const std::string& file : {kExample, kDivisionByZero}) {
    const testing::ToolResult fast = Run({file});
    const testing::ToolResult reference = Run({"--engine", "reference", file});
    EXPECT_EQ(fast.out, reference.out) << file;
    EXPECT_EQ(fast.err, reference.err) << file;
    EXPECT_EQ(fast.status, reference.status) << file;
    // Naming the fast engine must change nothing, which pins it as the default.
    EXPECT_EQ(Run({"--engine", "fast", file}).out, fast.out) << file;
  }
  const testing::ToolResult fastCsv = Run({"--format", "csv", kExample});
  EXPECT_EQ(fastCsv.status, 0);
  // Just the header line is compared, since the digits in the rows may differ between the engines.
  EXPECT_EQ(fastCsv.out.substr(0, fastCsv.out.find('\n')),
            "row,column,row_name,column_name,r,partial,error_bound,certain");
  const testing::ToolResult bad = Run({"--engine", "quick", kExample});
  EXPECT_EQ(bad.status, 2);
  // rfind with position 0 tests for a prefix, so whatever follows the first line on standard error
  // is left open here.
  EXPECT_EQ(bad.err.rfind("qalt-report: --engine takes fast or reference, not \"quick\"\n", 0), 0u);
}

// An ill-conditioned matrix (condition number near 1e7) whose pairs the fast
// engine splits between its bound and the reference method, with a KMO value
// whose sums need some of the reference's values: the report is the
// reference engine's, byte for byte, in both separators.
TEST_F(QaltReportOutputs, IllConditionedReportIsTheReferenceEnginesByteForByte) {
  // A condition number of 1e7 can cost about seven of a double's sixteen or so digits, so this
  // matrix puts far more strain on the agreement of the engines than the small data files do.
  const TReal2DArray m = testing::Conditioned(48, 1e7, 2);
  const fs::path file = dir_ / "conditioned.txt";
  {
    // The inner block matters: the stream is flushed and closed at its end, before the tool opens
    // the file. The layout is the order on the first line, then one line per row, with CR LF line
    // ends.
    std::ofstream out(file, std::ios::binary);
    out << m.size() << "\r\n";
    char number[32];
    for (const auto& row : m) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        // to_chars ignores the locale and writes no terminating zero, so the length has to come
        // from the returned end pointer. The shortest form reads back as the same value, which
        // means the tool computes on exactly the matrix generated above.
        const auto end = std::to_chars(number, number + sizeof number, row[c]).ptr;  // shortest, exact
        out << (c ? " " : "") << std::string_view(number, end - number);
      }
      out << "\r\n";
    }
  }
  for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
    // The file keeps its full stops under both locales; the separators of the heading comment are
    // those of the printed report.
    const testing::ToolResult fast = Run({file.string()}, locale);
    const testing::ToolResult reference = Run({"--engine", "reference", file.string()}, locale);
    EXPECT_EQ(fast.status, 0) << locale;
    EXPECT_EQ(fast.out, reference.out) << locale;
    EXPECT_EQ(fast.err, reference.err) << locale;
    EXPECT_EQ(fast.status, reference.status) << locale;
  }
}

// --exact is --engine exact; on these inputs its report and failure are the
// default's, and its JSON carries the KMO value of the exact quotient.
TEST_F(QaltReportOutputs, ExactIsAnEngineOfItsOwn) {
  // The second file matters as much as the first: the exact engine has to stop at the same pair,
  // with the same lines printed and the same explanation.
  for (const std::string& file : {kExample, kDivisionByZero}) {
    const testing::ToolResult exact = Run({"--exact", file});
    const testing::ToolResult fast = Run({file});
    EXPECT_EQ(exact.out, fast.out) << file;
    EXPECT_EQ(exact.err, fast.err) << file;
    EXPECT_EQ(exact.status, fast.status) << file;
    EXPECT_EQ(Run({"--engine", "exact", file}).out, exact.out) << file;
  }
  const testing::ToolResult json = Run({"--exact", "--format", "json", kExample});
  EXPECT_EQ(json.status, 0);
  // The text report rounds KMO to 0.519, so the JSON value is the one that can be held to six
  // decimals.
  EXPECT_NEAR(nlohmann::json::parse(json.out)["kmo"].get<double>(), 0.518721, 5e-7);
  EXPECT_NE(Run({"--help"}).out.find("--exact"), std::string::npos);
}

TEST_F(QaltReportOutputs, AFailedPairInJsonAndCsv) {
  const testing::ToolResult json = Run({"--engine", "reference", "--format", "json", kDivisionByZero});
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(
      testing_support::IsExplainedFailure(json.err, "qalt-report: Floating point division by zero.\n"));
  EXPECT_EQ(
      json.out,
      "{\n"
      "  \"schema\": 4,\n"
      "  \"order\": 3,\n"
      "  \"n\": null,\n"
      "  \"missing\": null,\n"
      "  \"variables\": [\"1\", \"2\", \"3\"],\n"
      "  \"pairs\": [\n"
      "    {\"row\": 2, \"column\": 1, \"row_name\": \"2\", \"column_name\": \"1\", \"r\": 1, "
      "\"partial\": 1.0606601717798214, \"error_bound\": 3.511739510297929e-13, \"certain\": true}\n"
      "  ],\n"
      "  \"sum_r2\": 1,\n"
      "  \"sum_r2_p2\": 2.125,\n"
      "  \"kmo\": null,\n"
      "  \"kmo_error_bound\": null,\n"
      "  \"kmo_certain\": false,\n"
      "  \"msa\": null,\n"
      "  \"smoothing\": null,\n"
      "  \"bartlett\": null,\n"
      "  \"anti_image_correlation\": {\"refused\": \"the matrix is singular or not positive definite: "
      "the factorisation fails at variable 2 (pivot 0)\"},\n"
      "  \"anti_image_covariance\": {\"refused\": \"the matrix is singular or not positive definite: "
      "the factorisation fails at variable 2 (pivot 0)\"},\n"
      "  \"drop_below\": null,\n"
      "  \"drop_steps\": null,\n"
      "  \"drop_stop\": null,\n"
      "  \"kept\": null,\n"
      "  \"reference_pairs\": {\"count\": 1, \"whole_sweep\": true, \"near_boundary\": 0, "
      "\"uncertain_cofactors\": 0, \"possible_overflow\": 0, \"exact_sums\": 0, \"two_variables\": 0},\n"
      "  \"warnings\": [],\n"
      "  \"error\": {\"message\": \"Floating point division by zero\", \"cause\": [\"Variables 1 and 2 are "
      "perfectly correlated (r = 1).\", \"The computation stopped at the pair (3, 1): its partial "
      "correlation would divide by zero.\"], \"variables\": [1, 2, 3], \"at\": \"pair\", "
      "\"row\": 3, \"column\": 1, \"row_name\": \"3\", \"column_name\": \"1\", \"i\": 2, \"j\": 0}\n"
      "}\n");

  const testing::ToolResult csv = Run({"--engine", "reference", "--format", "csv", kDivisionByZero});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.out,
            "row,column,row_name,column_name,r,partial,error_bound,certain\n"
            "2,1,2,1,1,1.0606601717798214,3.511739510297929e-13,true\n");
  EXPECT_EQ(csv.err, json.err);
}

TEST_F(QaltReportOutputs, AFileThatDoesNotReadGivesNoDocument) {
  const fs::path out = dir_ / "kept.json";
  // The temporary stream closes the file at the end of the statement, so the contents are on disk
  // before the tool starts.
  std::ofstream(out) << "kept";
  // The input is missing, so the earlier output file must survive untouched, and --check adds no
  // line because there is no matrix to diagnose.
  const testing::ToolResult r = Run({"--format", "json", "--check", "-o", out, dir_ / "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qalt-report: File not found.\n");
  EXPECT_EQ(testing::ReadBytes(out), "kept");
}

// The diagnosis comes first on standard error and changes no number.
TEST_F(QaltReportOutputs, CheckDiagnosesWithoutChangingTheReport) {
  // clang-format off
  const struct {
    std::string file;
    // The lines come in the order printed, without their line ends. Some figures can be followed
    // by hand: 0.7 - 0.3 = 0.4 is the asymmetry and 1 - 0.7 * 0.3 = 0.79 the determinant of the
    // first matrix; an entry of 1.5 gives the second Cholesky pivot 1 - 1.5^2 = -1.25; two
    // identical variables give 1 - 1^2 = 0.
    std::vector<std::string> findings;
    // Empty means that the computation succeeds in spite of the findings, as it does for the
    // asymmetric matrix. Otherwise it is the message expected on standard error, followed by its
    // explanation.
    std::string failure;
  } cases[] = {
      {kAsymmetric,
       {"check: The matrix is not symmetric: 1 pair of mirrored cells differs, and the largest asymmetry is "
        "0.4, between (2, 1) = 0.7 and (1, 2) = 0.3.",
        "check: Every diagonal entry is 1.", "check: Every entry lies within [-1, 1].",
        "check: The matrix, judged by its symmetric part (M + M^T) / 2, is positive definite: its smallest "
        "eigenvalue is 0.5.",
        "check: The determinant is 0.79.", "check: The condition number (1-norm) is 3.65823."},
       ""},
      {kIndefinite,
       {"check: The matrix is symmetric.", "check: Every diagonal entry is 1.",
        "check: 2 entries lie outside [-1, 1]: (1, 2) = 1.5 and (2, 1) = 1.5.",
        "check: The matrix is not positive definite: its smallest eigenvalue is -0.53103, and the Cholesky "
        "factorisation meets the pivot -1.25 at variable 2, so already the sub-matrix of variables 1 and 2 "
        "is "
        "not positive definite.",
        "check: The determinant is -1.24.", "check: The condition number (1-norm) is 6.53226.",
        "check: The sub-matrix of variables 1 and 2 alone already has the negative determinant -1.25."},
       "qalt-report: Invalid floating point operation.\n"},
      {kSingular,
       {"check: The matrix is symmetric.", "check: Every diagonal entry is 1.",
        "check: Every entry lies within [-1, 1].",
        "check: The matrix is not positive definite: its smallest eigenvalue is 0 within rounding, and the "
        "Cholesky factorisation meets the pivot 0 at variable 2, so already the sub-matrix of variables 1 "
        "and "
        "2 is not positive definite.",
        "check: The determinant is 0, so the matrix is singular.",
        "check: The condition number is infinite, since the matrix is singular.",
        "check: Variables 1 and 2 are identical: the same variable entered twice.",
        "check: The matrix has rank 2 of 3: 1 variable depends linearly on the others."},
       "qalt-report: Invalid floating point operation.\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string findings;
    for (const std::string& line : c.findings) findings += line + "\n";
    for (const char* format : {"text", "json"}) {
      // The run without --check is the baseline, so the reports need not be spelled out here. JSON
      // is included because a diagnosis mixed into standard output would spoil the document.
      const testing::ToolResult plain = Run({"--format", format, c.file});
      const testing::ToolResult checked = Run({"--check", "--format", format, c.file});
      EXPECT_EQ(checked.status, plain.status) << c.file;
      EXPECT_EQ(checked.out, plain.out) << c.file;
      // Comparing with this concatenation fixes the order too: all findings first, then the
      // failure message, if there is one.
      EXPECT_EQ(checked.err, findings + plain.err) << c.file;
      if (c.failure.empty()) {
        EXPECT_EQ(plain.err, "") << c.file;
      } else {
        EXPECT_TRUE(testing_support::IsExplainedFailure(plain.err, c.failure)) << c.file;
      }
    }
  }
}

TEST_F(QaltReportOutputs, HeatmapBesideTheReport) {
  const fs::path svg = dir_ / "map.svg";
  // The decimal comma is asked for the text report; the check of the KMO label further down shows
  // that the map keeps its full stop.
  const testing::ToolResult r = Run({"--heatmap", svg, "--separator", ",", kExample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string report;
  for (const std::string& line : testing::WorkedExampleReport(",")) report += line + "\n";
  EXPECT_EQ(r.out, report);  // the text report is untouched
  const std::string map = testing::ReadBytes(svg);
  // A prefix test: the file has to begin with the XML declaration and go straight on to the svg
  // element.
  EXPECT_EQ(map.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(map.find("<title>Partial correlations, example.txt</title>"), std::string::npos);
  // This is 0.518721 rounded to three decimals.
  EXPECT_NE(map.find(">KMO = 0.519</text>"), std::string::npos);

  // A failed pair still draws what was computed; the status says it failed.
  const testing::ToolResult failed = Run({"--format", "csv", "--heatmap", svg, kDivisionByZero});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(testing::ReadBytes(svg).find("not computed"), std::string::npos);

  // The folder "none" is never created, and the tool is not expected to create it.
  const std::string noFolder = (dir_ / "none" / "map.svg").string();
  const testing::ToolResult unwritable =
      Run({"--engine", "reference", "--format", "csv", "--heatmap", noFolder, kExample});
  // The report reaches standard output in full although the map cannot be written; the status and
  // the message are what show the failure.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, kWorkedCsv);
  EXPECT_EQ(unwritable.err, "qalt-report: Cannot create file " + noFolder + ".\n");
}

// The copy is the matrix read, in the format's own bytes, whatever the
// locale; it reads back as the same report.
TEST_F(QaltReportOutputs, WriteMatrixBesideTheReport) {
  const fs::path copy = dir_ / "copy.txt";
  // The order comes first, then the full square matrix with single spaces, full stops and CR LF.
  // Whole numbers carry no decimals, so the diagonal is written as 1.
  const std::string matrixBytes = "3\r\n1 0.6 0.2\r\n0.6 1 0.5\r\n0.2 0.5 1\r\n";
  const testing::ToolResult plain = Run({kExample});
  for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
    // The explicit separator keeps the report itself the same under both locales, so one plain run
    // serves as the reference for both.
    const testing::ToolResult r = Run({"--write-matrix", copy, "--separator", ".", kExample}, locale);
    EXPECT_EQ(r.status, 0) << locale;
    EXPECT_EQ(r.err, "") << locale;
    EXPECT_EQ(r.out, plain.out) << locale;  // the report is untouched
    EXPECT_EQ(testing::ReadBytes(copy), matrixBytes) << locale;
  }
  // The copy has another name than the original, so equal output also shows that neither the text
  // nor the JSON report contains the file name.
  EXPECT_EQ(Run({copy}).out, plain.out);
  EXPECT_EQ(Run({"--format", "json", copy}).out, Run({"--format", "json", kExample}).out);

  // The copy is written even when the computation fails: it is what was read.
  const fs::path failedCopy = dir_ / "failed.txt";
  const testing::ToolResult failed = Run({"--write-matrix=" + failedCopy.string(), kDivisionByZero});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(
      testing_support::IsExplainedFailure(failed.err, "qalt-report: Floating point division by zero.\n"));
  // Reading the copy back has to fail at the same place and print the same lines as the original
  // did.
  EXPECT_EQ(Run({failedCopy}).out, failed.out);

  const fs::path notRead = dir_ / "not-read.txt";
  // Without a matrix there is nothing to copy, so not even an empty file may be left behind.
  const testing::ToolResult missing = Run({"--write-matrix", notRead, dir_ / "missing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "qalt-report: File not found.\n");
  EXPECT_FALSE(fs::exists(notRead));

  const std::string noFolder = (dir_ / "none" / "copy.txt").string();
  const testing::ToolResult unwritable = Run({"--write-matrix", noFolder, kExample});
  EXPECT_EQ(unwritable.status, 1);
  // As with the heatmap, a copy that cannot be written does not hold back the report.
  EXPECT_EQ(unwritable.out, plain.out);
  EXPECT_EQ(unwritable.err, "qalt-report: Cannot create file " + noFolder + ".\n");
}

TEST_F(QaltReportOutputs, OptionsNotUnderstood) {
  const struct {
    std::vector<std::string> args;
    // The first line of standard error without its line end; what follows that line is not
    // compared. Three kinds of mistake are covered: a missing or unwanted value, a value out of
    // range or badly written, and an option that does not apply to the chosen format. For
    // instance, "--n 50" alone fails because the default format is text.
    std::string problem;
  } cases[] = {
      {{"--format", "xml", kExample},
       "qalt-report: --format takes text, json, csv, summary or anti-image-csv, not \"xml\""},
      {{"--format"}, "qalt-report: --format needs a value."},
      {{"--heatmap=", kExample}, "qalt-report: --heatmap needs a file name."},
      {{"--check=yes", kExample}, "qalt-report: --check takes no value."},
      {{"--write-matrix=", kExample}, "qalt-report: --write-matrix needs a file name."},
      {{"--n", "0", kExample}, "qalt-report: --n takes a whole number of cases above 0, not \"0\""},
      {{"--n", "12.5", kExample}, "qalt-report: --n takes a whole number of cases above 0, not \"12.5\""},
      {{"--drop-below", "0,5", kExample},
       "qalt-report: --drop-below takes a number above 0 and at most 1, with a full stop, not \"0,5\""},
      {{"--drop-below", "1.5", kExample},
       "qalt-report: --drop-below takes a number above 0 and at most 1, with a full stop, not \"1.5\""},
      {{"--n", "50", kExample}, "qalt-report: --n applies to --format summary or json."},
      {{"--drop-below", "0.5", "--format", "csv", kExample},
       "qalt-report: --drop-below applies to --format summary or json."},
      {{"--smooth=yes", kExample}, "qalt-report: --smooth takes no value."},
  };
  for (const auto& c : cases) {
    // The input file is sound wherever one is given, so a status of 2 and an empty standard output
    // show that the options were refused before any report was written.
    const testing::ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.problem);
  }
  const std::string help = Run({"--help"}).out;
  // Searching for fragments leaves the wording and layout of the help free to change, as long as
  // these options and formats are still mentioned.
  for (const char* option : {"--format FMT", "--check", "--heatmap SVG", "--write-matrix OUT", "--n N",
                             "--drop-below T", "--smooth", "summary", "anti-image-csv"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace qalt
