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
// could no longer be undone; `size` counts them once they are made whole.
struct Bytes {
  std::function<bool(int fd)> writeTo;
  std::function<void()> makeAll;
  std::function<std::size_t()> size;
};

// Who owns the new file and what it permits: those of the file it replaces,
// or, for a new name, the writer and the mode the umask leaves.
struct Ownership {
  mode_t mode = 0;
  std::optional<std::pair<uid_t, gid_t>> owner;  // the replaced file's owner and group
};

Ownership OwnershipFor(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return {info.st_mode & 07777, std::pair(info.st_uid, info.st_gid)};
  const mode_t mask = umask(0);
  umask(mask);
  return {0666 & ~mask, std::nullopt};
}

// The replaced file's owner and group, as far as the writer may give them:
// root gives both; another user keeps the file and gives it the group where
// it is one of its own. The mode comes after, since a change of owner
// clears the set-user-ID and set-group-ID bits.
void GiveOwnership(int fd, const Ownership& ownership) {
  if (!ownership.owner) return;
  const auto [owner, group] = *ownership.owner;
  if (fchown(fd, owner, group) != 0) fchown(fd, static_cast<uid_t>(-1), group);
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
  int SystemError() const { return error_; }
  bool WriteSyncClose(const Bytes& bytes, const Ownership& ownership) {
    GiveOwnership(fd_, ownership);
    const bool ok = bytes.writeTo(fd_) && fchmod(fd_, ownership.mode) == 0 && fsync(fd_) == 0;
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
  if (fd < 0) throw CannotCreateFileError(path, errno);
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

// Room on the disk for `size` bytes in the open file, taken before its old
// bytes are overwritten: a disk that is full, or a limit on the file's size,
// then fails the write with the file as it was. fallocate(2) itself, since
// posix_fallocate's stand-in for a file system without it reads the file,
// open for writing only; such a file system is written without the room.
bool ReserveRoom(int fd, off_t size, off_t oldSize) {
  if (size <= oldSize || fallocate(fd, 0, 0, size) == 0) return true;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
  const int err = errno;
  ftruncate(fd, oldSize);  // a reservation that failed half-way leaves no tail
  errno = err;
  return false;
}

// The one write that is not atomic: the file keeps its inode, and so its
// other names, its owner and its mode. Every byte is made and the room for
// them taken before the first old byte is overwritten; only a disk that
// fails after that leaves the file part-written.
void WriteInPlace(const std::string& path, const OutputTarget& target, const Bytes& bytes) {
  bytes.makeAll();
  const int fd = OpenExisting(target.file, 0);
  if (fd < 0) throw CannotCreateFileError(path, errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw CannotCreateFileError(path);
  }
  const off_t size = static_cast<off_t>(bytes.size());
  const bool written =
      ReserveRoom(fd, size, info.st_size) && bytes.writeTo(fd) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
  if (close(fd) != 0 || !written) throw StreamWriteError();
}

void ReplaceThroughTemporaryFile(const std::string& path, const OutputTarget& target, const Bytes& bytes,
                                 UnwritableFolder unwritableFolder) {
  TemporaryFile file(target.folder);
  if (!file.Created()) {
    const bool inPlace = target.kind == TargetKind::RegularFile && file.FolderRefused() &&
                         unwritableFolder == UnwritableFolder::OverwriteInPlace;
    if (!inPlace) throw CannotCreateFileError(path, file.SystemError());
    return WriteInPlace(path, target, bytes);
  }
  if (!file.WriteSyncClose(bytes, OwnershipFor(target.file))) throw StreamWriteError();
  if (!file.RenameTo(target.file)) throw CannotCreateFileError(path, errno);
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

OutputTarget WriteBytes(const std::string& path, const Bytes& bytes, UnwritableFolder unwritableFolder) {
  const OutputTarget target = ResolveTarget(path);
  switch (target.kind) {
    case TargetKind::Special: WriteIntoSpecialFile(path, target, bytes); break;
    case TargetKind::LinkedFile: WriteInPlace(path, target, bytes); break;
    case TargetKind::NewFile:
    case TargetKind::RegularFile: ReplaceThroughTemporaryFile(path, target, bytes, unwritableFolder); break;
  }
  return target;
}

std::size_t SizeOf(const std::vector<std::string_view>& parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  return size;
}

}  // namespace

OutputTarget WriteFileAtomically(const std::string& path, std::string_view bytes,
                                 UnwritableFolder unwritableFolder) {
  return WriteFileAtomically(path, std::vector<std::string_view>{bytes}, unwritableFolder);
}

OutputTarget WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                                 UnwritableFolder unwritableFolder) {
  const Bytes bytes{[&parts](int fd) { return WriteEveryByte(fd, parts); }, [] {},
                    [&parts] { return SizeOf(parts); }};
  return WriteBytes(path, bytes, unwritableFolder);
}

OutputTarget WriteFileAtomically(const std::string& path, TextParts& parts,
                                 UnwritableFolder unwritableFolder) {
  // Made whole (in place), the parts are taken out once and written from here.
  std::vector<std::string> made;
  std::vector<std::string_view> madeParts;
  bool whole = false;
  const Bytes bytes{[&](int fd) { return whole ? WriteEveryByte(fd, madeParts) : WriteEveryByte(fd, parts); },
                    [&] {
                      made = std::move(parts).TakeAll();
                      madeParts.assign(made.begin(), made.end());
                      whole = true;
                    },
                    [&] { return SizeOf(madeParts); }};
  return WriteBytes(path, bytes, unwritableFolder);
}

}  // namespace qalt::output
