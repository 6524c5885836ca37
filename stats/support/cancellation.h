#pragma once
// Stopping a long computation from another thread: the owner sets the token,
// the computation looks at it where it can stop and leaves by throwing
// Cancelled. A stop is the user's wish, not a failure: it carries no message.

#include <atomic>
#include <exception>

namespace qalt {

class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

class CancelToken {
 public:
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool IsCancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// A computation without a token runs to its end.
inline bool IsCancelled(const CancelToken* token) noexcept { return token && token->IsCancelled(); }

inline void ThrowIfCancelled(const CancelToken* token) {
  if (IsCancelled(token)) throw Cancelled();
}

}  // namespace qalt
