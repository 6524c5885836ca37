#pragma once
// A few threads kept for the length of one reading, to share work that
// splits into independent parts.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qalt {

class WorkerCrew {
 public:
  // Up to `wanted` workers, the calling thread included: fewer where the
  // machine has fewer processors or no thread can be started.
  explicit WorkerCrew(std::size_t wanted);
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  std::size_t size() const { return helpers_.size() + 1; }
  // Runs part(k) for every k below `parts` (at most size()), part 0 on the
  // calling thread, and returns when all are done. `part` must not throw.
  void Run(std::size_t parts, const std::function<void(std::size_t)>& part);

 private:
  void Serve(std::size_t helper);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(std::size_t)>* part_ = nullptr;
  std::size_t parts_ = 0;
  std::size_t pending_ = 0;       // helpers' parts not yet done
  unsigned long long round_ = 0;  // counts the calls of Run
  bool stopping_ = false;
};

}  // namespace qalt
