#include "stats/support/ahead_pool.h"

#include <cfenv>
#include <system_error>
#include <utility>

namespace qalt {

unsigned AllCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

AheadPool::AheadPool(std::size_t count, Compute compute, unsigned threads, const CancelToken* cancel)
    : count_(count), compute_(std::move(compute)), cancel_(cancel) {
  if (threads > 1 && count > 1) {
    slots_.resize(count);
    StartWorkers(threads);
  }
}

AheadPool::~AheadPool() {
  stopping_ = true;
  for (std::thread& worker : workers_) worker.join();
}

void AheadPool::StartWorkers(unsigned threads) {
  std::fenv_t environment;
  std::fegetenv(&environment);
  workers_.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) {
      workers_.emplace_back([this, environment] {
        std::fesetenv(&environment);
        Work();
      });
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked for still compute every value; with none at
    // all the caller computes them itself.
  }
}

void AheadPool::Work() {
  while (!stopping_) {
    if (IsCancelled(cancel_)) {
      // The caller may wait for a value no worker will compute now.
      { const std::lock_guard lock(mutex_); }
      published_.notify_all();
      return;
    }
    const std::size_t index = next_++;
    if (index >= count_) return;
    Slot slot;
    try {
      slot.value = compute_(index);
    } catch (...) {
      slot.error = std::current_exception();
    }
    Publish(index, std::move(slot));
  }
}

void AheadPool::Publish(std::size_t index, Slot slot) {
  {
    const std::lock_guard lock(mutex_);
    slot.ready = true;
    slots_[index] = std::move(slot);
  }
  published_.notify_one();
}

Extended AheadPool::Take(std::size_t index) {
  if (workers_.empty()) {
    ThrowIfCancelled(cancel_);
    return compute_(index);
  }
  std::unique_lock lock(mutex_);
  published_.wait(lock, [&] { return slots_[index].ready || IsCancelled(cancel_); });
  if (!slots_[index].ready) throw Cancelled();
  Slot slot = std::move(slots_[index]);
  lock.unlock();
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.value;
}

}  // namespace qalt
