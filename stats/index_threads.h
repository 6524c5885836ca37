#pragma once
// Work on a few threads for the extended-precision matrix steps: each index's
// result is the same whichever thread computes it, since every thread runs
// in the caller's floating-point environment.

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <thread>
#include <vector>

namespace qalt {

// Threads for a matrix of order n: at 256 variables each cubic step takes a
// few milliseconds, below 128 a thread would cost more than it saves.
inline int ThreadsForOrder(int n) {
  static const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return n >= 128 ? std::min(4, processors) : 1;
}

// work(k) for every k in [0, count), each once and taken in rising k, on
// `threads` threads (this one among them), in the caller's floating-point
// environment. Each k's result is the same whichever thread computes it.
template <class Work>
void ForEachIndex(int count, int threads, const Work& work) {
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int k = next++; k < count; k = next++) work(k);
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
}

}  // namespace qalt
