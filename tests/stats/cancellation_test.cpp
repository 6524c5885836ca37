// Stopping a sweep: every engine leaves by Cancelled at the next pair once
// the token is set, having handed over exactly the values before it, and a
// sweep stopped from another thread (its workers busy) ends promptly.
#include "stats/support/cancellation.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/ahead_pool.h"
#include "stats/sweep/pair_sweep.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/large_order_checks.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Records like RecordingConsumer and sets the token once it has `limit` values.
class CancellingConsumer : public RecordingConsumer {
 public:
  CancellingConsumer(CancelToken& token, int limit) : token_(token), limit_(limit) {}
  void Partial(int i, int j, Extended p) override {
    RecordingConsumer::Partial(i, j, p);
    if (static_cast<int>(Partials(*this).size()) == limit_) token_.Cancel();
  }

 private:
  CancelToken& token_;
  int limit_;
};

// Entries beyond what the fast engine's bounds cover: it has no plan and
// runs the reference method on the whole sweep.
TReal2DArray Uncovered(int order) {
  TReal2DArray m = RandomCorrelationMatrix(order, 5);
  for (auto& row : m) {
    for (double& x : row) x *= 0x1p50;
  }
  return m;
}

struct SweepCase {
  const char* what;
  TReal2DArray matrix;
  Engine engine;
};

std::vector<SweepCase> SweepCases() {
  return {
      {"reference", RandomCorrelationMatrix(24, 1), Engine::Reference},
      {"fast, certified", RandomCorrelationMatrix(24, 2), Engine::Fast},
      {"fast, wholly the reference", Uncovered(24), Engine::Fast},
  };
}

TEST(Cancellation, StopsAtTheNextPairWithEveryEarlierValueHandedOver) {
  for (const SweepCase& c : SweepCases()) {
    for (const int limit : {1, 7, 30}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", cancelled after " << limit);
      const MatrixStore store = StoreOf(c.matrix);
      RecordingConsumer whole;
      PairSweep(store, c.engine).Run(whole);

      CancelToken token;
      CancellingConsumer consumer(token, limit);
      PairSweep sweep(store, c.engine, &token);
      EXPECT_THROW(sweep.Run(consumer), Cancelled);
      ASSERT_EQ(Partials(consumer).size(), static_cast<std::size_t>(limit));
      const auto head = CallIndices(whole);
      EXPECT_EQ(CallIndices(consumer), decltype(head)(head.begin(), head.begin() + consumer.calls.size()));
      EXPECT_FALSE(sweep.FailedPair().has_value()) << "a stop is no failure at a pair";
    }
  }
}

TEST(Cancellation, ATokenSetBeforehandStopsBeforeAnyValue) {
  CancelToken token;
  token.Cancel();
  const MatrixStore store = StoreOf(RandomCorrelationMatrix(16, 3));
  EXPECT_THROW(PlanFastSweep(store, &token), Cancelled);
  for (const SweepCase& c : SweepCases()) {
    RecordingConsumer consumer;
    EXPECT_THROW(PairSweep(StoreOf(c.matrix), c.engine, &token).Run(consumer), Cancelled) << c.what;
    EXPECT_TRUE(consumer.calls.empty()) << c.what;
  }
}

TEST(Cancellation, PoolStopsItsWorkersAndTheWaitingTaker) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    CancelToken token;
    const auto slow = [](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return Extended(1);
    };
    const Clock::time_point start = Clock::now();
    {
      AheadPool pool(10000, slow, threads, &token);
      EXPECT_EQ(pool.Take(0), 1);
      token.Cancel();
      std::size_t taken = 1;
      // Values already computed may still come; then the stop.
      EXPECT_THROW(while (taken < 10000) pool.Take(taken++), Cancelled);
    }
    // Far below the 200 s of the whole work even on one thread; a hang guard only.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(Cancellation, ALongReferenceSweepStoppedFromAnotherThreadEndsPromptly) {
  const MatrixStore store = StoreOf(RandomCorrelationMatrix(150, 4));
  CancelToken token;
  RecordingConsumer consumer;
  Clock::time_point cancelledAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelledAt = Clock::now();
    token.Cancel();
  });
  bool stopped = false;
  try {
    PairSweep(store, Engine::Reference, &token).Run(consumer);
  } catch (const Cancelled&) {
    stopped = true;  // the sweep's pool has joined its workers by now
  }
  const Clock::time_point ended = Clock::now();
  stopper.join();
  ASSERT_TRUE(stopped) << "the sweep ran to its end within 200 ms";
  // Timing is measured, not asserted: a loaded machine may take longer.
  const auto stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelledAt);
  std::printf("stopped, workers joined, %lld ms after the token was set\n",
              static_cast<long long>(stopTime.count()));
  EXPECT_LT(stopTime, std::chrono::seconds(2));
}

// Above 256 variables the exact engine's steps (the factors, the observed
// residual, each refined column) heed the token: nothing is handed over.
TEST(Cancellation, ALargeOrderSweepStoppedFromAnotherThreadHandsNothingOver) {
  const MatrixStore store = StoreOf(KroneckerProduct(Conditioned(32, 28, 11), Conditioned(64, 28, 12)));
  CancelToken token;
  RecordingConsumer consumer;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token.Cancel();
  });
  bool stopped = false;
  try {
    PairSweep(store, Engine::Fast, &token).Run(consumer);
  } catch (const Cancelled&) {
    stopped = true;
  }
  stopper.join();
  EXPECT_TRUE(stopped) << "the sweep of 2048 variables ran to its end within 50 ms";
  EXPECT_TRUE(consumer.calls.empty());
}

}  // namespace
}  // namespace qalt::testing
