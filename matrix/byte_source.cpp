#include "matrix/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/error.h"

namespace qalt {
namespace {

constexpr int kSharingViolation = 32;

// The code a Windows user knows for an errno, when there is one.
std::optional<int> WindowsCodeFor(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:  // Windows refuses to open a folder as a file with "access denied"
      return 5;
    default: return std::nullopt;
  }
}

// Any other errno is shown by its number, also where that number is one of
// the codes with a text of their own: EIO is 5, yet no "File access denied".
[[noreturn]] void ThrowForErrno(int err) {
  if (const std::optional<int> code = WindowsCodeFor(err)) throw IoError(*code);
  throw Error(ErrorKind::InputOutput, "I/O error " + std::to_string(err), err);
}

int OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowForErrno(errno);
  return fd;
}

// Readers share the file; a writer holding the exclusive lock keeps us out.
// A file system without locks is read unlocked: the lock only guards against
// cooperating writers, and refusing such files would protect nothing.
void LockForReading(int fd) {
  switch (LockShared(fd)) {
    case SharedLock::Held:
    case SharedLock::NotSupported: return;
    case SharedLock::HeldByWriter: throw IoError(kSharingViolation);
    case SharedLock::Failed: ThrowForErrno(errno);
  }
}

}  // namespace

int IoCodeForErrno(int err) { return WindowsCodeFor(err).value_or(err); }

MemoryByteSource::MemoryByteSource(std::string_view bytes) {
  Show(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

FileByteSource::FileByteSource(const std::string& path, std::size_t bufferBytes)
    : file_(OpenForReading(path)),
      fd_(file_.get()),
      bufferBytes_(bufferBytes),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(bufferBytes)) {
  LockForReading(fd_);
}

FileByteSource::FileByteSource(StandardInput)
    : file_(-1),
      fd_(STDIN_FILENO),
      bufferBytes_(kBufferBytes),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes)) {}

bool FileByteSource::Refill() {
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.get(), bufferBytes_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowForErrno(errno);
  if (got == 0) return false;
  Show(buffer_.get(), static_cast<std::size_t>(got));
  return true;
}

}  // namespace qalt
