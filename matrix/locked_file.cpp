#include "matrix/locked_file.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qalt {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

SharedLock LockShared(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return SharedLock::Held;
  if (errno == EWOULDBLOCK) return SharedLock::HeldByWriter;
  if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return SharedLock::NotSupported;
  return SharedLock::Failed;
}

}  // namespace qalt
