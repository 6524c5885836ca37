#include "matrix/worker_crew.h"

#include <algorithm>
#include <system_error>

namespace qalt {

WorkerCrew::WorkerCrew(std::size_t wanted) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(wanted, processors) - 1;
  try {
    for (std::size_t k = 0; k < helpers; ++k) helpers_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // The crew works with the threads it has; the caller's own always.
  }
}

WorkerCrew::~WorkerCrew() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerCrew::Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
  {
    const std::lock_guard lock(mutex_);
    part_ = &part;
    parts_ = parts;
    next_ = 0;
    unfinished_ = parts;
    ++round_;
  }
  if (parts > 1) start_.notify_all();
  Work();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return unfinished_ == 0; });
  // A helper that wakes only now finds nothing left to take.
  part_ = nullptr;
  parts_ = next_ = 0;
}

// Takes the round's parts that are left, one at a time: on a busy machine
// the calling thread reads them all rather than wait for helpers.
void WorkerCrew::Work() {
  for (;;) {
    std::size_t k = 0;
    const std::function<void(std::size_t)>* part = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (next_ >= parts_) return;
      k = next_++;
      part = part_;
    }
    (*part)(k);
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      last = --unfinished_ == 0;
    }
    if (last) done_.notify_all();
  }
}

void WorkerCrew::Serve() {
  unsigned long long seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
    }
    Work();
  }
}

}  // namespace qalt
