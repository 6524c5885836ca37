#pragma once
// Work on a few threads for the extended-precision matrix steps: each index's
// result is the same whichever thread computes it, since every thread runs
// in the caller's floating-point environment.

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "stats/support/ahead_pool.h"

namespace qalt {

// Threads for a matrix of order n: at 256 variables each cubic step takes a
// few milliseconds, below 128 a thread would cost more than it saves.
inline int ThreadsForOrder(int n) {
  static const int processors = static_cast<int>(AllCores());
  return n >= 128 ? std::min(4, processors) : 1;
}

// work(k) for every k in [0, count), each once and taken in rising k, on
// `threads` threads (this one among them), in the caller's floating-point
// environment. Each k's result is the same whichever thread computes it. A
// failure stops the indices not yet taken and is rethrown here, the first
// one caught.
template <class Work>
void ForEachIndex(int count, int threads, const Work& work) {
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&] {
    try {
      for (int k = next++; k < count; k = next++) work(k);
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::fenv_t environment;
  std::fegetenv(&environment);
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads && t < count; ++t) {
    try {
      helpers.emplace_back([&] {
        std::fesetenv(&environment);
        run();
      });
    } catch (...) {
      break;  // no thread, or no memory for one: the same results, later
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qalt
