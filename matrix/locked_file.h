#pragma once
// Open files for reading, with the shared lock that keeps cooperating
// writers out while a file is read: for the reader and the data view alike.

namespace qalt {

// A file descriptor that is closed when its owner goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class SharedLock {
  Held,          // readers share the file; a writer's exclusive lock waits
  HeldByWriter,  // a writer holds the exclusive lock
  NotSupported,  // the file system has no locks
  Failed,        // any other failure; errno tells which
};

// Takes a shared lock on `fd` without waiting.
SharedLock LockShared(int fd);

}  // namespace qalt
