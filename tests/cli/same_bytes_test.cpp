// Same input, same bytes: every output of qalt-report is the same whatever
// kernels a numeric library would pick for the processor (OpenBLAS takes its
// choice from OPENBLAS_CORETYPE, which machines of some kinds force) and in
// every locale.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/tool_run.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

// A correlation matrix of `order` variables written as a table, from a fixed
// seed: the correlations of 2 * order cases of a linear congruential
// generator's uniform values, all digits kept.
void WriteRandomTable(const fs::path& path, int order) {
  std::uint64_t state = 12345;
  const auto uniform = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  const int cases = 2 * order;
  std::vector<std::vector<double>> x(order, std::vector<double>(cases));
  for (auto& column : x) {
    double mean = 0, norm = 0;
    for (double& v : column) mean += v = uniform();
    mean /= cases;
    for (double& v : column) {
      v -= mean;
      norm += v * v;
    }
    for (double& v : column) v /= std::sqrt(norm);
  }
  std::ofstream out(path, std::ios::binary);
  for (int j = 0; j < order; ++j) out << ",V" << j + 1;
  out << "\n";
  char digits[32];
  for (int i = 0; i < order; ++i) {
    out << "V" << i + 1;
    for (int j = 0; j < order; ++j) {
      double r = 0;
      for (int k = 0; k < cases; ++k) r += x[i][k] * x[j][k];
      if (i == j) r = 1;
      const auto end = std::to_chars(digits, digits + sizeof digits, r).ptr;
      out << "," << std::string(digits, end);
    }
    out << "\n";
  }
}

class SameBytes : public testing::ScratchFolder {};

TEST_F(SameBytes, EveryOutputIsTheSameWhateverKernelsTheMachineWouldChoose) {
  const fs::path table = dir_ / "random300.csv";
  WriteRandomTable(table, 300);
  const std::string source = QALT_SOURCE_DIR;
  const std::vector<std::string> inputs = {
      source + "/Data/example.txt", source + "/Data/harman_physical8.txt", source + "/Data/height_weight.txt",
      source + "/tests/cli/data/indefinite.txt", table.string()};
  const std::vector<std::vector<std::string>> formats = {
      {},
      {"--format", "json"},
      {"--format", "csv"},
      {"--format", "summary", "--n", "500"},
      {"--format", "anti-image-csv"},
      {"--format", "json", "--exact"},
      {"--format", "csv", "--exact"},
      {"--format", "json", "--smooth", "--n", "500", "--drop-below", "0.6"},
  };
  // The library's own choice, two forced kernel families, and a comma locale.
  const std::vector<std::map<std::string, std::string>> machines = {
      {{"OPENBLAS_CORETYPE", ""}, {"LC_ALL", "C.UTF-8"}},
      {{"OPENBLAS_CORETYPE", "Haswell"}, {"LC_ALL", "C.UTF-8"}},
      {{"OPENBLAS_CORETYPE", "Nehalem"}, {"LC_ALL", "ru_RU.UTF-8"}},
  };
  for (const std::string& input : inputs) {
    for (const std::vector<std::string>& format : formats) {
      std::vector<std::string> args = format;
      args.push_back(input);
      std::string what = input.substr(input.find_last_of('/') + 1);
      for (const std::string& a : format) what += " " + a;
      std::vector<testing::ToolResult> results;
      for (const auto& machine : machines) {
        results.push_back(RunToolWithEnvironment(QALT_REPORT_BINARY, args, machine));
      }
      // The text report takes the locale's separator: only the other formats
      // are the same in every locale.
      const std::size_t compared = format.empty() || format[1] == "summary" ? 2 : machines.size();
      for (std::size_t k = 1; k < compared; ++k) {
        EXPECT_EQ(results[k].status, results[0].status) << what;
        EXPECT_EQ(results[k].out, results[0].out) << what;
        EXPECT_EQ(results[k].err, results[0].err) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qalt
