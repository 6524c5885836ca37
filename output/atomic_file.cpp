#include "output/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error.h"
#include "core/path_names.h"

namespace qalt::output {

namespace {

// A link is replaced through the file it names, as opening it would.
std::string FollowLink(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The permissions of the file being replaced, or those a new file gets.
mode_t ModeFor(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool ExistsUnwritable(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) || access(target.c_str(), W_OK) != 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The new file until it is renamed into place; removed if that never happens.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& folder) : path_(folder + "/.qalt-report-XXXXXX") {
    fd_ = mkstemp(path_.data());
    onDisk_ = fd_ >= 0;
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (onDisk_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool Created() const { return onDisk_; }
  bool WriteSyncClose(std::string_view bytes, mode_t mode) {
    const bool ok = WriteAll(fd_, bytes) && fchmod(fd_, mode) == 0 && fsync(fd_) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return ok && closed;
  }
  bool RenameTo(const std::string& target) {
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    onDisk_ = false;  // it is the target now
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool onDisk_ = false;
};

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;  // the file is in place; only durability is at stake
  fsync(fd);
  close(fd);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string target = FollowLink(path);
  const std::string folder = FolderPart(target);
  if (path.empty() || ExistsUnwritable(target)) throw CannotCreateFileError(path);
  TemporaryFile file(folder);
  if (!file.Created()) throw CannotCreateFileError(path);
  if (!file.WriteSyncClose(bytes, ModeFor(target))) throw StreamWriteError();
  if (!file.RenameTo(target)) throw CannotCreateFileError(path);
  SyncFolder(folder);
}

}  // namespace qalt::output
