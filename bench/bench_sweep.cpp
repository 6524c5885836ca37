// Time of one whole pair sweep of the reference engine on random
// well-conditioned correlation matrices, on one thread and with the threads
// the application uses (all cores but for the smallest orders).
//   bench_sweep --benchmark_filter=Reference/64
#include <benchmark/benchmark.h>

#include "bench/discarding_consumer.h"
#include "stats/engine/reference/reference_engine.h"
#include "tests/stats/random_correlation.h"

namespace {

using qalt::bench::DiscardingConsumer;

constexpr int kAsTheApplication = 0;

void ReferenceSweep(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const unsigned threads = state.range(1) == kAsTheApplication ? qalt::ThreadsWorthUsing(order)
                                                               : static_cast<unsigned>(state.range(1));
  qalt::MatrixStore store;
  store.MatrixOrder = order;
  store.CorrMatrix = qalt::testing::RandomCorrelationMatrix(order, 42);
  DiscardingConsumer consumer;
  qalt::SweepProgress progress;
  for (auto _ : state) {
    qalt::RunReferenceSweep(store, consumer, progress, threads);
    benchmark::DoNotOptimize(progress.sums.sumAll);
  }
  state.counters["threads"] = threads;
}

void Orders(benchmark::internal::Benchmark* b, int threads) {
  for (const int order : {16, 32, 64, 128}) b->Args({order, threads});
}

}  // namespace

BENCHMARK(ReferenceSweep)->Name("Reference/serial")->Apply([](auto* b) {
                                                     Orders(b, 1);
                                                   }) -> Unit(benchmark::kMillisecond) -> UseRealTime();
BENCHMARK(ReferenceSweep)->Name("Reference/parallel")->Apply([](auto* b) {
                                                       Orders(b, kAsTheApplication);
                                                     }) -> Unit(benchmark::kMillisecond) -> UseRealTime();
// One sweep of order 256 takes a minute or more on one core.
BENCHMARK(ReferenceSweep)
    ->Name("Reference/serial")
    ->Args({256, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceSweep)
    ->Name("Reference/parallel")
    ->Args({256, kAsTheApplication})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
