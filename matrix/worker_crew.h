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
  // Runs part(k) for every k below `parts` on the crew, the calling thread
  // included, and returns when all are done. `part` must not throw.
  void Run(std::size_t parts, const std::function<void(std::size_t)>& part);

 private:
  void Work();
  void Serve();

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(std::size_t)>* part_ = nullptr;
  std::size_t parts_ = 0;         // of the round
  std::size_t next_ = 0;          // the first part no thread has taken
  std::size_t unfinished_ = 0;    // parts taken or not, still to be done
  unsigned long long round_ = 0;  // counts the calls of Run
  bool stopping_ = false;
};

}  // namespace qalt
