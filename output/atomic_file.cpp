#include "output/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/error.h"
#include "output/output_target.h"
#include "output/temporary_files.h"

namespace qalt::output {

namespace {

// What goes into the file: written to a descriptor in turn (false, with
// errno set, when a write fails), and made whole first where a failure
// could no longer be undone.
struct Bytes {
  std::function<bool(int fd)> writeTo;
  std::function<void()> makeAll;
};

// The permissions of the file being replaced, or those a new file gets.
mode_t ModeFor(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new file until it is renamed into place; removed if that never happens.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& folder) : path_(folder + "/.qalt-report-XXXXXX") {
    const TerminationSignalsHeld held;  // made and listed as one step
    fd_ = mkstemp(path_.data());
    error_ = errno;
    if (fd_ >= 0) listed_.emplace(path_);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (listed_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool Created() const { return listed_.has_value(); }
  // Why it could not be made: the folder refused it, or something else.
  bool FolderRefused() const { return error_ == EACCES || error_ == EPERM; }
  bool WriteSyncClose(const Bytes& bytes, mode_t mode) {
    const bool ok = bytes.writeTo(fd_) && fchmod(fd_, mode) == 0 && fsync(fd_) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return ok && closed;
  }
  bool RenameTo(const std::string& target) {
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    listed_.reset();  // it is the target now
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  std::optional<ListedTemporaryFile> listed_;
};

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is in place; only durability is at stake
  fsync(fd);
  close(fd);
}

// Opens what is there without creating anything; `flags` add to writing.
int OpenExisting(const std::string& file, int flags) {
  int fd;
  do {
    fd = open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A device, pipe or terminal takes the bytes as they come; a pipe waits
// here for its reader, as a shell's redirection would.
void WriteIntoSpecialFile(const std::string& path, const OutputTarget& target, const Bytes& bytes) {
  const int fd = OpenExisting(target.file, 0);
  if (fd < 0) throw CannotCreateFileError(path);
  struct stat info;
  // Turned into a regular file since it was looked at: writing over its
  // start would leave its old end behind.
  if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
    close(fd);
    throw CannotCreateFileError(path);
  }
  bool written;
  try {
    written = bytes.writeTo(fd);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0 || !written) throw StreamWriteError();
}

// The one write that is not atomic: the bytes are all at hand before the
// file is truncated, but a failure from then on leaves it part-written.
void OverwriteInPlace(const std::string& path, const OutputTarget& target, const Bytes& bytes) {
  bytes.makeAll();
  const int fd = OpenExisting(target.file, O_TRUNC);
  if (fd < 0) throw CannotCreateFileError(path);
  const bool written = bytes.writeTo(fd) && fsync(fd) == 0;
  if (close(fd) != 0 || !written) throw StreamWriteError();
}

void ReplaceThroughTemporaryFile(const std::string& path, const OutputTarget& target, const Bytes& bytes,
                                 UnwritableFolder unwritableFolder) {
  TemporaryFile file(target.folder);
  if (!file.Created()) {
    const bool inPlace = target.kind == TargetKind::RegularFile && file.FolderRefused() &&
                         unwritableFolder == UnwritableFolder::OverwriteInPlace;
    if (!inPlace) throw CannotCreateFileError(path);
    return OverwriteInPlace(path, target, bytes);
  }
  if (!file.WriteSyncClose(bytes, ModeFor(target.file))) throw StreamWriteError();
  if (!file.RenameTo(target.file)) throw CannotCreateFileError(path);
  SyncFolder(target.folder);
}

}  // namespace

bool WriteEveryByte(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteEveryByte(int fd, const std::vector<std::string_view>& parts) {
  for (const std::string_view part : parts) {
    if (!WriteEveryByte(fd, part)) return false;
  }
  return true;
}

bool WriteEveryByte(int fd, TextParts& parts) {
  for (std::size_t k = 0; k < parts.Size(); ++k) {
    if (!WriteEveryByte(fd, parts.Take(k))) return false;
  }
  return true;
}

namespace {

void WriteBytes(const std::string& path, const Bytes& bytes, UnwritableFolder unwritableFolder) {
  const OutputTarget target = ResolveTarget(path);
  if (target.kind == TargetKind::Special) return WriteIntoSpecialFile(path, target, bytes);
  ReplaceThroughTemporaryFile(path, target, bytes, unwritableFolder);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, UnwritableFolder unwritableFolder) {
  WriteFileAtomically(path, std::vector<std::string_view>{bytes}, unwritableFolder);
}

void WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                         UnwritableFolder unwritableFolder) {
  const Bytes bytes{[&parts](int fd) { return WriteEveryByte(fd, parts); }, [] {}};
  WriteBytes(path, bytes, unwritableFolder);
}

void WriteFileAtomically(const std::string& path, TextParts& parts, UnwritableFolder unwritableFolder) {
  const Bytes bytes{[&parts](int fd) { return WriteEveryByte(fd, parts); }, [&parts] { parts.MakeAll(); }};
  WriteBytes(path, bytes, unwritableFolder);
}

}  // namespace qalt::output
