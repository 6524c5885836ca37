// The crew that reads parts of raw data at once: every part of every round
// runs once, before Run returns, however late a helper wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "matrix/worker_crew.h"

namespace qalt {
namespace {

TEST(WorkerCrew, RunsEveryPartOnceBeforeItReturns) {
  WorkerCrew crew(8);
  ASSERT_GE(crew.size(), 1u);
  constexpr std::size_t kMostParts = 12;  // more parts than threads, too
  std::vector<std::atomic<int>> runs(kMostParts);
  for (int round = 0; round < 5000; ++round) {
    const std::size_t parts = static_cast<std::size_t>(round) % (kMostParts + 1);
    for (auto& r : runs) r = 0;
    crew.Run(parts, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < kMostParts; ++k) {
      ASSERT_EQ(runs[k], k < parts ? 1 : 0) << "round " << round << ", part " << k;
    }
  }
}

}  // namespace
}  // namespace qalt
