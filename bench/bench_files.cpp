// The fast engine's whole sweep on each matrix file named on the command
// line, loaded as qalt-report loads it; scripts/bench compares it with the
// peers on the same files.
//   bench_files [--benchmark_...] FILE...
// A file that does not load (an order above the largest supported) is
// reported on standard error and left out.
#include <cstdio>

#include "bench/discarding_consumer.h"
#include "bench/file_benchmarks.h"
#include "core/error.h"
#include "stats/engine/fast/fast_engine.h"

namespace {

using qalt::bench::DiscardingConsumer;

struct FileCase {
  std::string path;
  qalt::MatrixStore store;
};

std::vector<FileCase> LoadCases(const std::vector<std::string>& paths) {
  std::vector<FileCase> cases;
  for (const std::string& path : paths) {
    FileCase c{path, {}};
    try {
      qalt::LoadMatrixFile(path, c.store);
      cases.push_back(std::move(c));
    } catch (const qalt::Error& error) {
      std::fprintf(stderr, "bench_files: %s: %s\n", path.c_str(), error.what());
    }
  }
  return cases;
}

void FastSweep(benchmark::State& state, const FileCase& c) {
  DiscardingConsumer consumer;
  qalt::SweepProgress progress;
  qalt::FastSweepStats stats;
  for (auto _ : state) {
    qalt::RunFastSweep(c.store, consumer, progress, &stats);
    benchmark::DoNotOptimize(progress.sums.sumAll);
  }
  state.counters["certified"] = stats.certifiedPairs;
  state.counters["reference"] = stats.referencePairs;
  state.counters["wholesale"] = stats.wholesale;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<FileCase> cases = LoadCases(qalt::bench::TakeFileArguments(argc, argv));
  qalt::bench::RegisterCases("fast", cases, FastSweep);
  return qalt::bench::RunBenchmarks(argc, argv);
}
