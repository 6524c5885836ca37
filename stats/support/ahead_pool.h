#pragma once
// Values 0, 1, 2, ... of a function computed ahead of their use by a small
// pool of worker threads, and taken by one caller strictly in index order.
// With one thread no worker is started: each value is computed on the
// caller's thread when it is taken, so both modes give the same values.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/types.h"
#include "stats/support/cancellation.h"

namespace qalt {

// All the processor's cores (at least one).
unsigned AllCores();

class AheadPool {
 public:
  using Compute = std::function<Extended(std::size_t)>;

  // `compute` must be safe to call from several threads at once. Workers
  // run in the caller's floating-point environment. Once `cancel` is set no
  // worker starts another value, and Take throws Cancelled instead of
  // waiting for one that nobody computes.
  AheadPool(std::size_t count, Compute compute, unsigned threads, const CancelToken* cancel = nullptr);
  // Stops handing out work and joins every worker: no thread outlives the pool.
  ~AheadPool();
  AheadPool(const AheadPool&) = delete;
  AheadPool& operator=(const AheadPool&) = delete;

  // Value `index`, waiting for it if need be; rethrows whatever computing it
  // threw, or throws Cancelled. Indices must be taken in increasing order, each once.
  Extended Take(std::size_t index);

 private:
  struct Slot {
    bool ready = false;
    Extended value = 0;
    std::exception_ptr error;
  };

  void StartWorkers(unsigned threads);
  void Work();
  void Publish(std::size_t index, Slot slot);

  const std::size_t count_;
  const Compute compute_;
  const CancelToken* const cancel_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable published_;
  std::vector<Slot> slots_;  // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace qalt
