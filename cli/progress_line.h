#pragma once
// How far a long computation is, for a user waiting at a terminal: a line on
// standard error, shown once the work has taken a second, redrawn in place
// and cleared when the work ends. None when standard error is not a
// terminal or the environment names a CI run (CI is set).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "stats/sweep.h"

namespace qalt::cli {

class ProgressLine {
 public:
  // Shows nothing at all unless `wanted`.
  ProgressLine(long long pairs, bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void PairDone() noexcept { done_.fetch_add(1, std::memory_order_relaxed); }

  // Standard error is a terminal and CI is not set.
  static bool WantedHere();

 private:
  void Run();
  std::string Text() const;

  const long long pairs_;
  std::atomic<long long> done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;  // guarded by mutex_
  bool shown_ = false;   // only the line's own thread touches it
  std::thread thread_;
};

// Passes every value on to `next` and counts the pair on `line`.
class CountingConsumer final : public PairConsumer {
 public:
  CountingConsumer(PairConsumer& next, ProgressLine& line) : next_(next), line_(line) {}
  void Partial(int i, int j, Extended p) override {
    next_.Partial(i, j, p);
    line_.PairDone();
  }
  void RowComplete(int i) override { next_.RowComplete(i); }
  void NearestDouble(int i, int j, double p) override { next_.NearestDouble(i, j, p); }
  void NearestKmo(double kmo) override { next_.NearestKmo(kmo); }
  bool WantsNearestDoubles() const override { return next_.WantsNearestDoubles(); }

 private:
  PairConsumer& next_;
  ProgressLine& line_;
};

}  // namespace qalt::cli
