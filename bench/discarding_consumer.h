#pragma once
// The consumer the benchmarks hand a sweep to.

#include <benchmark/benchmark.h>

#include "stats/sweep/pair_sweep.h"

namespace qalt::bench {

// Takes every value and keeps the compiler from dropping the work.
class DiscardingConsumer : public PairConsumer {
 public:
  void Partial(int, int, Extended p) override { benchmark::DoNotOptimize(p); }
  void RowComplete(int) override {}
};

}  // namespace qalt::bench
