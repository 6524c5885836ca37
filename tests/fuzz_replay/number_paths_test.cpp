// The short ways of reading and rendering numbers judged on every file the
// tests and the fuzzers keep: each token read, each value the report of a
// file shows, as the long ways give them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz/properties.h"
#include "matrix/decimal_value.h"
#include "matrix/input_file.h"
#include "stats/sweep/sweep_record.h"

namespace qalt::fuzz {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every fuzzer's corpus, every test's data folder and the sample files.
std::vector<fs::path> TestFiles() {
  const fs::path root(QALT_SOURCE_DIR);
  std::vector<fs::path> folders = {root / "Data"};
  for (const fs::path& parent : {root / "fuzz" / "corpus", root / "tests"}) {
    for (const auto& entry : fs::directory_iterator(parent)) {
      if (!entry.is_directory()) continue;
      folders.push_back(parent == root / "tests" ? entry.path() / "data" : entry.path());
    }
  }
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(NumberPaths, TheTestFilesHoldNumbersOfBothKinds) {
  EXPECT_TRUE(ShortDecimalValue("0.589256"));
  EXPECT_TRUE(ShortDecimalValue("-0.028042027718374503"));
  EXPECT_FALSE(ShortDecimalValue("0.10000000000000000000001"));
  const std::string example = ReadAll(fs::path(QALT_SOURCE_DIR) / "Data" / "example.txt");
  ASSERT_FALSE(example.empty());
  EXPECT_EQ(CheckShortDecimals(example), std::nullopt);
}

TEST(NumberPaths, EveryTokenReadsAsTheCLibraryReadsIt) {
  const std::vector<fs::path> files = TestFiles();
  ASSERT_GT(files.size(), 100u);
  for (const fs::path& file : files) {
    const Violation violation = CheckShortDecimals(ReadAll(file));
    EXPECT_FALSE(violation) << file << ": " << violation.value_or("");
  }
}

// Every value the computation gives for a file the tests keep (orders the
// pipeline check computes), and the sums and the KMO value.
TEST(NumberPaths, EveryValueOfTheReportsRendersAsItsDigitsDo) {
  int rendered = 0;
  for (const fs::path& file : TestFiles()) {
    MatrixStore store;
    try {
      LoadInputBytes(ReadAll(file), InputFormat::Guess, {}, store);
    } catch (const Error&) {
      continue;
    }
    if (store.MatrixOrder > kLargestPipelineOrder) continue;
    const SweepRecord record = RecordSweep(store);
    std::vector<Extended> values = {record.sums.sumR, record.sums.sumAll, record.kmo.value_or(0)};
    for (const PairValue& pair : record.pairs) values.push_back(pair.p);
    for (const Extended value : values) {
      const Violation violation = CheckRoundingOf(value);
      EXPECT_FALSE(violation) << file << ": " << violation.value_or("");
      ++rendered;
    }
    // The same values as JSON and CSV write them, with the entries read.
    for (const PairValue& pair : record.pairs) {
      for (const double value : {static_cast<double>(pair.p), pair.r}) {
        const Violation violation = CheckShortestTextOf(value);
        EXPECT_FALSE(violation) << file << ": " << violation.value_or("");
      }
    }
  }
  EXPECT_GT(rendered, 1000);
}

// Doubles of every kind, far more than the corpus holds: random bit
// patterns, each also moved among the outputs' values, as whole numbers and
// as powers of ten (CheckShortestText), written as std::to_chars writes them.
TEST(NumberPaths, EveryDoubleIsWrittenAsToCharsWritesIt) {
  std::mt19937_64 random(18);
  std::string patterns(8 * 50000, '\0');
  for (std::size_t k = 0; k < patterns.size(); k += 8) {
    const std::uint64_t bits = random();
    std::memcpy(patterns.data() + k, &bits, 8);
  }
  const Violation violation = CheckShortestText(patterns);
  EXPECT_FALSE(violation) << violation.value_or("");
}

}  // namespace
}  // namespace qalt::fuzz
