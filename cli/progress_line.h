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

namespace qalt::cli {

class ProgressLine {
 public:
  // Shows nothing at all unless `wanted`.
  ProgressLine(long long pairs, bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The count of pairs done, which the work adds to.
  std::atomic<long long>& Counter() noexcept { return done_; }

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

}  // namespace qalt::cli
