// The exact engine against the fast engine on the same matrices, with their
// ratio from the same run: what the correct roundings cost, the doubles
// nearest the exact results for JSON and CSV among them.
//   bench_exact
// Well-conditioned random correlation matrices of 256 and 1024 variables
// (above 256 the fast engine hands the sweep to the exact engine's
// certification, so only the exact engine runs there).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/discarding_consumer.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/sweep/exact_engine.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace {

using qalt::MatrixStore;
using qalt::SweepProgress;
using qalt::bench::DiscardingConsumer;

struct Case {
  std::string name;
  MatrixStore store;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> made;
    for (const int order : {256, 1024}) {
      made.push_back({"well-conditioned/" + std::to_string(order),
                      qalt::testing::StoreOf(qalt::testing::RandomCorrelationMatrix(order, 42))});
    }
    return made;
  }();
  return cases;
}

void Fast(benchmark::State& state, const MatrixStore* store) {
  DiscardingConsumer consumer;
  SweepProgress progress;
  for (auto _ : state) {
    qalt::RunFastSweep(*store, consumer, progress);
    benchmark::DoNotOptimize(progress.sums.sumAll);
  }
}

// As JSON and CSV take the values: with their nearest doubles.
struct NearestDoublesWanted : DiscardingConsumer {
  bool WantsNearestDoubles() const override { return true; }
};

void Exact(benchmark::State& state, const MatrixStore* store) {
  NearestDoublesWanted consumer;
  SweepProgress progress;
  qalt::ExactSweepStats stats;
  for (auto _ : state) {
    qalt::RunExactSweep(*store, consumer, progress, nullptr, &stats);
    benchmark::DoNotOptimize(progress.sums.sumAll);
  }
  state.counters["refined"] = stats.nearestFromRefinement;
  state.counters["balls"] = stats.nearestFromBalls;
  state.counters["exact"] = stats.nearestFromExact;
}

// The console table, then each case's exact time over its fast time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %18s\n", "exact / fast", "");
    for (const Case& c : Cases()) {
      const auto exact = seconds_.find("exact/" + c.name), fast = seconds_.find("fast/" + c.name);
      if (exact == seconds_.end() || fast == seconds_.end()) continue;
      std::printf("%-22s %18.3g\n", c.name.c_str(), exact->second / fast->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases()) {
    if (c.store.MatrixOrder <= qalt::kMaxMatrixOrder) {
      benchmark::RegisterBenchmark(("fast/" + c.name).c_str(), Fast, &c.store)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("exact/" + c.name).c_str(), Exact, &c.store)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
