// The fast engine against the reference engine on the same matrices, and
// their ratio measured in the same run:
//   bench_engines                                  (minutes: the reference at 256)
//   bench_engines --benchmark_filter='/(16|32|64)/'
// Well-conditioned random correlation matrices of orders 16 to 256, and a
// singular matrix of order 256 whose minors are all regular, so that the
// reference engine sweeps it through while the fast engine can certify
// nothing and must leave every pair to the reference method.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/discarding_consumer.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/sweep_fixtures.h"

namespace {

using qalt::MatrixStore;
using qalt::SweepProgress;

using qalt::bench::DiscardingConsumer;

struct Case {
  std::string name;
  MatrixStore store;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const int order : {16, 32, 64, 128, 256}) {
    cases.push_back({"well-conditioned/" + std::to_string(order),
                     qalt::testing::StoreOf(qalt::testing::RandomCorrelationMatrix(order, 42))});
  }
  cases.push_back({"singular/256", qalt::testing::StoreOf(qalt::testing::DeviationsFromMean(256))});
  return cases;
}

template <class Sweep>
void Time(benchmark::State& state, const MatrixStore& store, Sweep sweep) {
  DiscardingConsumer consumer;
  SweepProgress progress;
  for (auto _ : state) {
    sweep(store, consumer, progress);
    benchmark::DoNotOptimize(progress.sums.sumAll);
  }
}

void Fast(benchmark::State& state, const MatrixStore* store) {
  qalt::FastSweepStats stats;
  Time(state, *store, [&](const MatrixStore& s, DiscardingConsumer& c, SweepProgress& p) {
    qalt::RunFastSweep(s, c, p, &stats);
  });
  state.counters["certified"] = stats.certifiedPairs;
  state.counters["reference"] = stats.referencePairs;
}

void Reference(benchmark::State& state, const MatrixStore* store, unsigned threads) {
  Time(state, *store, [&](const MatrixStore& s, DiscardingConsumer& c, SweepProgress& p) {
    qalt::RunReferenceSweep(s, c, p, threads);
  });
  state.counters["threads"] = threads;
}

// The console table, then each case's fast time over each reference time.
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
    std::printf("\n%-22s %18s %18s\n", "fast / reference", "serial", "parallel");
    for (const Case& c : Cases()) {
      const auto fast = seconds_.find("fast/" + c.name);
      if (fast == seconds_.end()) continue;
      std::printf("%-22s %18s %18s\n", c.name.c_str(),
                  Ratio(fast->second, "reference-serial/" + c.name).c_str(),
                  Ratio(fast->second, "reference-parallel/" + c.name).c_str());
    }
  }

 private:
  std::string Ratio(double fast, const std::string& reference) const {
    const auto found = seconds_.find(reference);
    if (found == seconds_.end()) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3g (1/%.3g)", fast / found->second, found->second / fast);
    return text;
  }

  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    const int order = c.store.MatrixOrder;
    // Orders from 128 take seconds to minutes per reference sweep.
    const auto size = [&](benchmark::internal::Benchmark* b, bool slow) {
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (slow && order >= 128) b->Iterations(1);
    };
    size(benchmark::RegisterBenchmark(("fast/" + c.name).c_str(), Fast, &c.store), false);
    size(benchmark::RegisterBenchmark(("reference-serial/" + c.name).c_str(), Reference, &c.store, 1u), true);
    size(benchmark::RegisterBenchmark(("reference-parallel/" + c.name).c_str(), Reference, &c.store,
                                      qalt::ThreadsWorthUsing(order)),
         true);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
