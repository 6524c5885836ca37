// qalt-report --method polychoric end to end: the estimate's members in the
// JSON document, the same bytes in every locale and whichever code glibc
// picks for this processor, pairs on the boundary told by name, and the
// command lines and data that are refused.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/tool_run.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using Result = testing::ToolResult;

class Polychoric : public testing::ScratchFolder {
 protected:
  Result Run(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {{"LC_ALL", "C.UTF-8"}}) {
    return RunToolWithEnvironment(QALT_REPORT_BINARY, args, env);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// Four items of 2 to 5 categories over 300 cases, from one common part;
// each misses 9 values.
std::string OrdinalItems() {
  std::string text = "q1,q2,q3,q4\n";
  unsigned state = 7;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 1000);
  };
  for (int k = 0; k < 300; ++k) {
    const int common = next();
    const int levels[4] = {5, 4, 3, 2};
    for (int v = 0; v < 4; ++v) {
      const int value = (common + next()) * levels[v] / 2000 + 1;
      text += (v ? "," : "") + (k % 37 == v ? std::string("NA") : std::to_string(value));
    }
    text += "\n";
  }
  return text;
}

TEST_F(Polychoric, TheJsonDocumentCarriesTheEstimateInTheSameBytesEverywhere) {
  const std::string data = Write("items.csv", OrdinalItems());
  for (const bool pairwise : {false, true}) {
    std::vector<std::string> args = {"--data", data, "--method", "polychoric", "--format", "json"};
    if (pairwise) args.push_back("--pairwise");
    const Result usual = Run(args);
    ASSERT_EQ(usual.status, 0) << usual.err;
    EXPECT_EQ(Run(args, {{"LC_ALL", "ru_RU.UTF-8"}}).out, usual.out);
    // Without AVX, AVX2 and FMA glibc takes other code for its double
    // functions; the estimate uses none of them.
    EXPECT_EQ(Run(args, {{"LC_ALL", "C.UTF-8"},
                         {"GLIBC_TUNABLES",
                          "glibc.cpu.hwcaps=-AVX2_Usable,-FMA_Usable,-AVX_Usable,-AVX2,-FMA,-AVX"}})
                  .out,
              usual.out);
    const nlohmann::json doc = nlohmann::json::parse(usual.out);
    EXPECT_EQ(doc["method"], "polychoric");
    EXPECT_EQ(doc["missing"], pairwise ? "pairwise" : "listwise");
    ASSERT_EQ(doc["thresholds"].size(), 4u);
    for (int v = 0; v < 4; ++v) {
      const nlohmann::json& item = doc["thresholds"][v];
      EXPECT_EQ(item["name"], "q" + std::to_string(v + 1));
      EXPECT_EQ(item["thresholds"].size() + 1, item["categories"].size());
    }
    ASSERT_EQ(doc["pairs"].size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
      const nlohmann::json& pair = doc["pairs"][k];
      EXPECT_GT(pair["r"].get<double>(), 0.2);
      EXPECT_GT(pair["r_se"].get<double>(), 0);
      EXPECT_LT(pair["r_se"].get<double>(), 0.2);
      EXPECT_EQ(pair["n"].get<int>(), pairwise ? 300 - 18 : 300 - 36) << k;
    }
    EXPECT_TRUE(doc["boundary_pairs"].empty());
  }
}

TEST_F(Polychoric, APairOnTheBoundaryIsToldWithItsCause) {
  // Two binary items with an empty cell: the tetrachoric estimate is 1.
  std::string text = "a,b,c\n";
  for (int k = 0; k < 40; ++k) {
    text += std::to_string(k < 20 ? 0 : 1) + "," + std::to_string(k < 30 ? 0 : 1) + "," +
            std::to_string(k % 3) + "\n";
  }
  const std::string data = Write("binary.csv", text);
  const Result bound = Run({"--data", data, "--method", "polychoric", "--format", "json"});
  EXPECT_NE(bound.err.find(
                "qalt-report: note: the pair \"a\" and \"b\" has no case in a cell that a correlation of "
                "1 rules out"),
            std::string::npos)
      << bound.err;
  const nlohmann::json doc = nlohmann::json::parse(bound.out);
  ASSERT_EQ(doc["boundary_pairs"].size(), 1u);
  EXPECT_EQ(doc["boundary_pairs"][0]["row_name"], "b");
  EXPECT_EQ(doc["boundary_pairs"][0]["r"], 1);
  EXPECT_TRUE(doc["pairs"][0]["r_se"].is_null());
  EXPECT_EQ(doc["pairs"][0]["n"], 40);

  const Result corrected =
      Run({"--data", data, "--method", "polychoric", "--continuity", "0.5", "--format", "json"});
  const nlohmann::json inside = nlohmann::json::parse(corrected.out);
  EXPECT_TRUE(inside["boundary_pairs"].empty());
  EXPECT_EQ(inside["continuity"], 0.5);
  EXPECT_LT(inside["pairs"][0]["r"].get<double>(), 1);
}

TEST_F(Polychoric, RefusedCommandLinesAndData) {
  std::string many = "x,y\n";
  for (int k = 0; k < 30; ++k) many += std::to_string(k) + "," + std::to_string(k % 2) + "\n";
  const std::string manyValues = Write("many.csv", many);
  const std::string items = Write("items.csv", OrdinalItems());
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--data", items, "--continuity", "0.5"},
       2,
       "qalt-report: --continuity applies to --method polychoric.\n"},
      {{"--data", items, "--method", "polychoric", "--continuity", "0,5"},
       2,
       "qalt-report: --continuity takes a number from 0 to 1, with a full stop, not \"0,5\"\n"},
      {{"--data", manyValues, "--method", "polychoric"},
       1,
       "qalt-report: The variable \"x\" has more than 20 distinct values over the 30 complete cases; a "
       "polychoric "
       "correlation takes at most 20 categories.\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace qalt
