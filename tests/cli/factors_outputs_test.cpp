// The number of factors as the outputs show it: the JSON member, the
// summary's lines and the scree plot, called directly; and --factors,
// --iterations and --seed through the built tool, for a matrix file and for
// raw data.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "matrix/input_file.h"
#include "output/factors_json.h"
#include "output/factors_text.h"
#include "output/svg_scree.h"
#include "stats/factorability.h"
#include "tests/cli/tool_run.h"
#include "tests/stats/factors_reference.h"

namespace qalt {
namespace {

using Json = nlohmann::json;

const std::string kHarman8 = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt";

Outcome<FactorCount> Count(const TReal2DArray& r, std::optional<std::int64_t> n, int iterations = 200) {
  FactorCountRequest request;
  request.cases = n;
  request.iterations = iterations;
  return CountFactors(r, request);
}

TReal2DArray Harman8() {
  MatrixStore store;
  LoadInput(kHarman8, InputFormat::Guess, {}, store);
  return ComputedMatrix(store);
}

std::vector<double> Doubles(const Json& array) { return array.get<std::vector<double>>(); }

// The member parses as JSON (inside an object, as in the document) and
// holds the engine's values exactly.
TEST(FactorsJson, NamesAndValues) {
  const Outcome<FactorCount> count = Count(testing::Harman74().r, 145);
  const Json j = Json::parse("{\"factors\": " + output::FactorsJsonValue(count) + "}")["factors"];
  const FactorCount& c = count.value();
  EXPECT_EQ(Doubles(j["eigenvalues"]), c.eigenvalues);
  EXPECT_EQ(j["kaiser"], 5);
  EXPECT_EQ(Doubles(j["map"]["squared"]), c.map.value->squared);
  EXPECT_EQ(Doubles(j["map"]["fourth"]), c.map.value->fourth);
  EXPECT_EQ(j["map"]["suggested_squared"], 4);
  EXPECT_EQ(j["map"]["suggested_fourth"], 3);
  EXPECT_TRUE(j["map"]["not_computed_from"].is_null());
  const Json& p = j["parallel"];
  const ParallelValues& pv = *c.parallel.value;
  EXPECT_EQ(p["cases"], 145);
  EXPECT_EQ(p["iterations"], 200);
  EXPECT_EQ(p["seed"], 1);
  EXPECT_EQ(Doubles(p["observed_components"]), c.eigenvalues);
  EXPECT_EQ(Doubles(p["observed_factors"]), *pv.observedFactors.value);
  EXPECT_EQ(Doubles(p["simulated_components_mean"]), pv.simulatedComponents.mean);
  EXPECT_EQ(Doubles(p["simulated_components_p95"]), pv.simulatedComponents.p95);
  EXPECT_EQ(Doubles(p["simulated_factors_mean"]), pv.simulatedFactors.value->mean);
  EXPECT_EQ(Doubles(p["simulated_factors_p95"]), pv.simulatedFactors.value->p95);
  EXPECT_EQ(p["suggested_components"], pv.suggestedComponents);
  EXPECT_EQ(p["suggested_factors"], *pv.suggestedFactors.value);
}

// What a matrix does not allow is {"refused": why}, in the member's place.
TEST(FactorsJson, RefusedCriteria) {
  const TReal2DArray indefinite = {{1, 0.9, 0.9}, {0.9, 1, 0.1}, {0.9, 0.1, 1}};
  Json j = Json::parse("{\"f\": " + output::FactorsJsonValue(Count(indefinite, 10)) + "}")["f"];
  EXPECT_NE(j["map"]["refused"].get<std::string>().find("not positive semidefinite"), std::string::npos);
  EXPECT_TRUE(j["parallel"]["observed_factors"].contains("refused"));
  EXPECT_TRUE(j["parallel"]["suggested_factors"].contains("refused"));
  EXPECT_TRUE(j["parallel"]["simulated_factors_mean"].is_array());

  j = Json::parse("{\"f\": " + output::FactorsJsonValue(Count(Harman8(), std::nullopt)) + "}")["f"];
  EXPECT_EQ(j["parallel"]["refused"], "parallel analysis needs the number of cases");
  EXPECT_TRUE(j["map"]["squared"].is_array());

  j = Json::parse("{\"f\": " + output::FactorsJsonValue(Count({{1, 0.5}, {0.5, 2}}, 10)) + "}")["f"];
  EXPECT_TRUE(j.contains("refused"));
}

TEST(FactorsText, WhatEachCriterionSuggests) {
  const std::vector<std::string> lines = output::FactorsSummaryLines(Count(Harman8(), 305).value(), ",");
  const std::vector<std::string> expected = {
      "",
      "Число факторов",
      "Собственные значения: 4,673; 1,771; 0,481; 0,421; 0,233; 0,187; 0,137; 0,096",
      "Критерий Кайзера (собственные значения больше 1): 2",
      "MAP Велицера (средний квадрат частных корреляций): 2 (минимум 0,0664)",
      "MAP Велицера по четвёртым степеням частных корреляций: 2 (минимум 0,0119)",
      "Параллельный анализ Хорна (n = 305, случайных выборок: 200, seed 1; сравнение с 95-м процентилем):",
      "  по главным компонентам: 2",
      "  по факторам (квадраты множественных корреляций на диагонали): 2",
  };
  EXPECT_EQ(lines, expected);

  const TReal2DArray indefinite = {{1, 0.9, 0.9}, {0.9, 1, 0.1}, {0.9, 0.1, 1}};
  const std::vector<std::string> refused =
      output::FactorsSummaryLines(Count(indefinite, std::nullopt).value(), ".");
  ASSERT_EQ(refused.size(), 6u);
  EXPECT_EQ(refused[4],
            "MAP Велицера (средний квадрат частных корреляций) не вычислен: матрица не является положительно "
            "полуопределённой (наименьшее собственное значение -0.224): частные корреляции и квадраты "
            "множественных корреляций не определены.");
  EXPECT_EQ(refused[5], "Параллельный анализ Хорна не выполнен: число наблюдений не указано.");
}

// The points of every polyline.
std::vector<std::string> Polylines(const std::string& svg) {
  const std::string start = "<polyline points=\"";
  std::vector<std::string> found;
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    found.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return found;
}

// "x,y x,y ...": `count` points of whole pixels.
bool WholePixelPoints(const std::string& points, int count) {
  int pairs = 0;
  bool digit = false;
  bool comma = false;
  for (const char c : points) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == ',' && digit && !comma) {
      comma = true;
      digit = false;
    } else if (c == ' ' && digit && comma) {
      ++pairs;
      comma = digit = false;
    } else {
      return false;
    }
  }
  return digit && comma && pairs + 1 == count;
}

// Whole pixels, a point for each eigenvalue, a line for each series drawn.
TEST(ScreeSvg, SeriesAndPixels) {
  const std::string svg = output::ScreeSvg(Count(testing::Harman74().r, 145).value(), "harman74.txt");
  EXPECT_EQ(svg.rfind("<svg", 0) == 0 || svg.find("<svg") != std::string::npos, true);
  EXPECT_NE(svg.find("Scree plot, harman74.txt"), std::string::npos);
  EXPECT_NE(svg.find("Kaiser: 5; MAP: 4 (fourth powers: 3); parallel analysis: 3 components, 4 factors"),
            std::string::npos);
  const std::vector<std::string> lines = Polylines(svg);
  EXPECT_EQ(lines.size(), 4u);
  for (const std::string& points : lines) EXPECT_TRUE(WholePixelPoints(points, 24)) << points;
  const std::string observedOnly = output::ScreeSvg(Count(testing::Harman74().r, std::nullopt).value(), "x");
  EXPECT_EQ(Polylines(observedOnly).size(), 1u);
  EXPECT_NE(observedOnly.find("no parallel analysis"), std::string::npos);
}

class FactorsThroughTheTool : public testing::ScratchFolder {
 protected:
  testing::ToolResult Run(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
    return RunTool(QALT_REPORT_BINARY, args, locale);
  }
};

// The tool's member holds what the engine computes from the same matrix.
TEST_F(FactorsThroughTheTool, JsonOfAMatrixFile) {
  const testing::ToolResult r =
      Run({"--format", "json", "--factors", "--iterations", "300", "--n", "305", kHarman8});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out)["factors"];
  const Outcome<FactorCount> count = Count(Harman8(), 305, 300);
  EXPECT_EQ(Doubles(j["parallel"]["simulated_factors_p95"]),
            count.value().parallel.value->simulatedFactors.value->p95);
  EXPECT_EQ(Doubles(j["map"]["squared"]), count.value().map.value->squared);
  // Another seed, other simulated values; the observed ones stay.
  const Json other = Json::parse(
      Run({"--format", "json", "--factors", "--iterations", "300", "--seed", "2", "--n", "305", kHarman8})
          .out)["factors"];
  EXPECT_NE(other["parallel"]["simulated_components_mean"], j["parallel"]["simulated_components_mean"]);
  EXPECT_EQ(other["eigenvalues"], j["eigenvalues"]);
  // Without --factors the document has no such member.
  EXPECT_FALSE(Json::parse(Run({"--format", "json", "--n", "305", kHarman8}).out).contains("factors"));
}

// Raw data bring their number of cases; the summary takes the locale's comma.
TEST_F(FactorsThroughTheTool, SummaryOfRawData) {
  // Written with the full stop whatever the test's locale.
  const auto text = [](double v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
  };
  std::string data = "a,b,c,d\n";
  for (int k = 0; k < 40; ++k) {
    const double x = std::sin(k * 1.3), y = std::cos(k * 0.7);
    data += text(x) + "," + text(x + 0.5 * y) + "," + text(y) + "," + text(std::sin(k * 2.9)) + "\n";
  }
  const std::filesystem::path file = dir_ / "data.csv";
  std::ofstream(file) << data;
  const testing::ToolResult r =
      Run({"--format", "summary", "--factors", "--iterations", "50", "--data", file.string()}, "ru_RU.UTF-8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Параллельный анализ Хорна (n = 40, случайных выборок: 50, seed 1;"),
            std::string::npos)
      << r.out;
  const std::string eigenvalues = "Собственные значения: ";
  const std::size_t at = r.out.find(eigenvalues);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.out.substr(at + eigenvalues.size() + 1, 1), ",") << r.out.substr(at, 80);
}

TEST_F(FactorsThroughTheTool, OptionsThatMeanNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--factors", kHarman8}, "--factors applies to --format summary or json"},
      {{"--format", "json", "--iterations", "10", kHarman8}, "--iterations and --seed apply to --factors"},
      {{"--format", "json", "--factors", "--iterations", "0", kHarman8},
       "--iterations takes a whole number of simulated data sets from 1 to 100000, not \"0\""},
      {{"--format", "json", "--factors", "--seed", "-1", kHarman8},
       "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
  };
  for (const auto& c : cases) {
    const testing::ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
}  // namespace qalt
