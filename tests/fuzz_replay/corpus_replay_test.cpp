// Replays the fuzzers' corpora through their property checks, so every seed
// and every input that once broke a property is judged in each test run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/properties.h"

namespace qalt::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* corpus;
  Violation (*check)(std::string_view);
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.corpus; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> CorpusFiles(const char* corpus) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(QALT_FUZZ_CORPUS_DIR) / corpus)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryInputKeepsTheProperties) {
  const std::vector<fs::path> files = CorpusFiles(GetParam().corpus);
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const Violation violation = GetParam().check(ReadAll(file));
    EXPECT_FALSE(violation.has_value()) << file.filename() << ": " << violation.value_or("");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzers, CorpusReplay,
    ::testing::Values(Target{"reader", CheckReader}, Target{"pipeline", CheckPipeline},
                      Target{"engines", CheckEngines}, Target{"engine_values", CheckEngineValues},
                      Target{"codec", CheckCodec}, Target{"tables", CheckTables},
                      Target{"decimals", CheckShortDecimals}, Target{"rounding", CheckRounding},
                      Target{"shortest", CheckShortestText}, Target{"diagnosis", CheckDiagnosis},
                      Target{"exact", CheckExact}, Target{"factorability", CheckFactorability},
                      Target{"dense", CheckDense}),
    [](const auto& info) { return std::string(info.param.corpus); });

}  // namespace
}  // namespace qalt::fuzz
