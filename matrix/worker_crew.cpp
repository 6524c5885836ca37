#include "matrix/worker_crew.h"

#include <algorithm>
#include <system_error>

namespace qalt {

WorkerCrew::WorkerCrew(std::size_t wanted) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(wanted, processors) - 1;
  try {
    for (std::size_t k = 0; k < helpers; ++k) helpers_.emplace_back([this, k] { Serve(k + 1); });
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
  if (parts == 0) return;
  if (parts > 1) {
    {
      const std::lock_guard lock(mutex_);
      part_ = &part;
      parts_ = parts;
      pending_ = parts - 1;
      ++round_;
    }
    start_.notify_all();
  }
  part(0);
  if (parts > 1) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    part_ = nullptr;
  }
}

// Helper k takes part k of every round that has one.
void WorkerCrew::Serve(std::size_t helper) {
  unsigned long long seen = 0;
  for (;;) {
    const std::function<void(std::size_t)>* part = nullptr;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      if (helper < parts_) part = part_;
    }
    if (!part) continue;
    (*part)(helper);
    {
      const std::lock_guard lock(mutex_);
      if (--pending_ > 0) continue;
    }
    done_.notify_one();
  }
}

}  // namespace qalt
