// Parallel analysis with MAP and the eigenvalues, the whole --factors
// analysis, at p = 100, n = 1000 and 1000 simulated data sets, on all cores
// and on one; bench/peers/factors_speed.py sets it beside psych's
// fa.parallel on the same matrix:
//   bench_factors --benchmark_out=FILE --benchmark_out_format=json
// The matrix: five groups of twenty variables, each pair within a group
// correlated 0.3 (the same in factors_parallel.R).
#include <benchmark/benchmark.h>

#include "stats/factors/factor_count.h"

namespace {

qalt::TReal2DArray Groups(int order) {
  qalt::TReal2DArray r(order, std::vector<double>(order, 0));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) r[i][j] = i == j ? 1 : (i % 5 == j % 5 ? 0.3 : 0);
  }
  return r;
}

void ParallelAnalysis(benchmark::State& state) {
  const qalt::TReal2DArray r = Groups(100);
  qalt::FactorCountRequest request;
  request.cases = 1000;
  request.iterations = 1000;
  request.threads = static_cast<int>(state.range(0));  // 0: all cores
  for (auto _ : state) {
    const qalt::Outcome<qalt::FactorCount> count = qalt::CountFactors(r, request);
    if (!count.ok() || !count.value().parallel.ok()) state.SkipWithError("no parallel analysis");
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(ParallelAnalysis)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
