#pragma once
// One benchmark per matrix file named on the command line, for the peer
// comparison of scripts/bench:
//   BENCH [--benchmark_...] FILE...
// Each is named PREFIX/STEM, after the file's name without folder and suffix.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace qalt::bench {

// The arguments that are not Google Benchmark's flags, taken out of argv.
inline std::vector<std::string> TakeFileArguments(int& argc, char** argv) {
  std::vector<std::string> files;
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]).starts_with("--")) {
      argv[kept++] = argv[k];
    } else {
      files.emplace_back(argv[k]);
    }
  }
  argc = kept;
  return files;
}

inline std::string BenchmarkName(std::string_view prefix, const std::string& path) {
  return std::string(prefix) + "/" + std::filesystem::path(path).stem().string();
}

// Registers `run(state, case)` for each case, timed in wall-clock milliseconds.
template <class Case, class Run>
void RegisterCases(std::string_view prefix, const std::vector<Case>& cases, Run run) {
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(BenchmarkName(prefix, c.path).c_str(),
                                 [&c, run](benchmark::State& state) { run(state, c); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qalt::bench
