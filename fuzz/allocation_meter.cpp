#include "fuzz/allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace qalt::fuzz {
namespace {

// Worker threads allocate too, so the counters are atomic. The size of a
// block is asked of the allocator, which knows it for every kind of delete.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> baseline{0};

void RaisePeakTo(std::size_t now) {
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void* Counted(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  RaisePeakTo(live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
              malloc_usable_size(block));
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

void* Allocate(std::size_t size) { return Counted(std::malloc(size == 0 ? 1 : size)); }

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return Counted(block);
}

}  // namespace

void ResetAllocationPeak() {
  const std::size_t now = live.load(std::memory_order_relaxed);
  baseline.store(now, std::memory_order_relaxed);
  peak.store(now, std::memory_order_relaxed);
}

std::size_t AllocationPeakSinceReset() {
  const std::size_t top = peak.load(std::memory_order_relaxed);
  const std::size_t base = baseline.load(std::memory_order_relaxed);
  return top > base ? top - base : 0;
}

}  // namespace qalt::fuzz

using qalt::fuzz::Allocate;
using qalt::fuzz::AllocateAligned;
using qalt::fuzz::Release;

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
