// qalt-report's factorability options through the built tool: --format
// summary and anti-image-csv, --n, --drop-below and --smooth.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/tool_run.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(QALT_SOURCE_DIR) + "/Data/example.txt";
const std::string kHarman = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt";
const std::string kIndefinite = std::string(QALT_TEST_DATA_DIR) + "/indefinite.txt";
const std::string kSingular = std::string(QALT_TEST_DATA_DIR) + "/singular.txt";

const std::string kSmoothedNotice = "qalt-report: the results are computed from the smoothed matrix";

class QaltReportChecks : public testing::ScratchFolder {
 protected:
  testing::ToolResult Run(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
    return RunTool(QALT_REPORT_BINARY, args, locale);
  }

  // Six cases of three variables under a header of names.
  std::string RawData() {
    const fs::path path = dir_ / "data.csv";
    std::ofstream(path) << "a,b,c\n1,2,3\n2,1,4\n3,5,2\n4,4,4\n5,3,1\n6,7,5\n";
    return path;
  }
};

TEST_F(QaltReportChecks, SummaryFollowsTheSeparatorAndGoesToOutAsItIs) {
  const testing::ToolResult dot = Run({"--format", "summary", "--n", "305", kHarman});
  EXPECT_EQ(dot.status, 0);
  EXPECT_EQ(dot.err, "");
  EXPECT_EQ(dot.out.rfind("Адекватность выборки для факторного анализа\nПеременных: 8, наблюдений: 305\n", 0),
            0u);
  EXPECT_NE(dot.out.find("\nКМО = 0.845 (хорошо)\n"), std::string::npos);
  EXPECT_NE(dot.out.find("χ² = 2085.740, df = 28, p = 3.43e-424\n"), std::string::npos);

  // The locale's separator unless one is asked for.
  const testing::ToolResult comma = Run({"--format", "summary", "--n", "305", kHarman}, "ru_RU.UTF-8");
  EXPECT_NE(comma.out.find("\nКМО = 0,845 (хорошо)\n"), std::string::npos);
  const testing::ToolResult asked = Run({"--format", "summary", "--separator", ".", kHarman}, "ru_RU.UTF-8");
  EXPECT_NE(asked.out.find("\nКМО = 0.845 (хорошо)\n"), std::string::npos);

  const fs::path out = dir_ / "summary.txt";
  EXPECT_EQ(Run({"--format", "summary", "--n", "305", "-o", out, kHarman}).status, 0);
  EXPECT_EQ(testing::ReadBytes(out), dot.out);
}

TEST_F(QaltReportChecks, JsonWithCasesAndDropSteps) {
  const testing::ToolResult r = Run({"--format", "json", "--n", "305", "--drop-below", "0.8", kHarman});
  EXPECT_EQ(r.status, 0);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["schema"], 4);
  EXPECT_EQ(doc["n"], 305);
  EXPECT_EQ(doc["bartlett"]["n"], 305);
  EXPECT_EQ(doc["bartlett"]["df"], 28);
  EXPECT_GT(doc["bartlett"]["p_value"].get<double>(), 0);  // an upper bound, never 0
  EXPECT_NEAR(doc["bartlett"]["log10_p_value"].get<double>(), -423.46463441437766, 1e-8);
  EXPECT_EQ(doc["drop_below"], 0.8);
  ASSERT_EQ(doc["drop_steps"].size(), 3u);
  EXPECT_EQ(doc["drop_steps"][0]["variable"], 5);
  EXPECT_EQ(doc["anti_image_correlation"].size(), 8u);
  EXPECT_EQ(doc["anti_image_covariance"][7].size(), 8u);
}

TEST_F(QaltReportChecks, RawDataBringTheirOwnNumberOfCases) {
  const std::string data = RawData();
  const testing::ToolResult own = Run({"--data", data, "--format", "json"});
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(nlohmann::json::parse(own.out)["bartlett"]["n"], 6);
  EXPECT_EQ(Run({"--data", data, "--format", "json", "--n", "6"}).out, own.out);

  const fs::path out = dir_ / "kept.json";
  std::ofstream(out) << "kept";
  const testing::ToolResult other = Run({"--data", data, "--format", "summary", "--n", "60", "-o", out});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "qalt-report: --n 60 does not agree with the 6 cases of the data.\n");
  EXPECT_EQ(testing::ReadBytes(out), "kept");
}

TEST_F(QaltReportChecks, AntiImageCsvOrItsRefusal) {
  const testing::ToolResult r = Run({"--format", "anti-image-csv", kExample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "row,column,row_name,column_name,correlation,covariance");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10);
  EXPECT_NE(r.out.find("\n2,1,2,1,-0.5892556509887896,-0.3263888888888889\n"), std::string::npos);

  const testing::ToolResult singular = Run({"--format", "anti-image-csv", kSingular});
  EXPECT_EQ(singular.status, 1);
  EXPECT_EQ(singular.out, "");
  EXPECT_EQ(singular.err,
            "qalt-report: Cannot compute the anti-image matrices: the matrix is singular or not positive "
            "definite: the factorisation fails at variable 2 (pivot 0)\n");
}

TEST_F(QaltReportChecks, SmoothedResultsAreMarked) {
  // The report is the smoothed matrix's; standard error says so.
  const testing::ToolResult text = Run({"--smooth", kIndefinite});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err.rfind(kSmoothedNotice, 0), 0u) << text.err;
  EXPECT_NE(text.out.find("(КМО) = 0.291\n"), std::string::npos);
  const testing::ToolResult csv = Run({"--smooth", "--format", "csv", kIndefinite});
  EXPECT_EQ(csv.err, text.err);

  // JSON and the summary say it themselves.
  const testing::ToolResult json = Run({"--smooth", "--format", "json", kIndefinite});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_GT(doc["smoothing"]["iterations"].get<int>(), 0);
  EXPECT_EQ(doc["smoothing"]["row"], 1);
  EXPECT_EQ(doc["smoothing"]["column"], 2);
  EXPECT_TRUE(doc["anti_image_correlation"].is_array());
  const testing::ToolResult summary = Run({"--smooth", "--format", "summary", kIndefinite});
  EXPECT_EQ(summary.err, "");
  EXPECT_NE(summary.out.find("\nВнимание: результаты рассчитаны по сглаженной матрице.\n"),
            std::string::npos);

  // A positive definite matrix is left alone: the same report, nothing said.
  const testing::ToolResult plain = Run({kExample});
  const testing::ToolResult untouched = Run({"--smooth", kExample});
  EXPECT_EQ(untouched.out, plain.out);
  EXPECT_EQ(untouched.err, "");

  // --check diagnoses the matrix read, --write-matrix writes the smoothed one.
  const fs::path copy = dir_ / "smoothed.txt";
  const testing::ToolResult both = Run({"--smooth", "--check", "--write-matrix", copy, kIndefinite});
  EXPECT_NE(both.err.find("check: The matrix is not positive definite"), std::string::npos);
  EXPECT_EQ(Run({"--check", copy}).err.find("check: not positive definite"), std::string::npos);
}

}  // namespace
}  // namespace qalt
