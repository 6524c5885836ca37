#include "data_view_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/cp1251.h"
#include "core/error.h"
#include "core/utf8.h"
#include "matrix/locked_file.h"
#include "stats/sweep.h"

namespace qalt {

namespace {

// Every line break of the file as one "\n"; the text ends at the first NUL.
std::string WithUnixLineBreaks(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] != '\r') {
      text += bytes[i];
      continue;
    }
    text += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return text;
}

bool IsRegularFile(const struct stat& info) { return S_ISREG(info.st_mode); }

// Opens a regular file for reading, with a shared lock that keeps
// cooperating writers out, and fills `info` with its status. Devices and
// FIFOs are refused before they are opened, so that picking one can neither
// block nor wake the device; O_NONBLOCK covers a file swapped for a FIFO in
// between.
UniqueFd OpenForReading(const std::string& path, struct stat& info, bool anySize = false) {
  if (::stat(path.c_str(), &info) != 0 || !IsRegularFile(info)) throw CannotOpenFileError(path);
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) throw CannotOpenFileError(path);
  if (::fstat(file.get(), &info) != 0 || !IsRegularFile(info)) throw CannotOpenFileError(path);
  if (LockShared(file.get()) != SharedLock::Held) throw CannotOpenFileError(path);
  if (!anySize && static_cast<unsigned long long>(info.st_size) > kDataViewCapacity)
    throw TextCapacityError();
  return file;
}

}  // namespace

std::string DataViewText(std::string_view bytes) { return DecodeCp1251(WithUnixLineBreaks(bytes)); }

std::string DataViewTableText(std::string_view bytes) {
  std::string_view text = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  for (std::size_t k = 0; k < text.size();) {
    const Utf8Char c = DecodeUtf8(text.substr(k));
    if (!c.wellFormed) return DataViewText(bytes);
    k += c.length;
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return WithUnixLineBreaks(text);
}

DataViewHead ReadDataViewHead(const std::string& path) {
  struct stat info {};
  const UniqueFd file = OpenForReading(path, info, true);
  DataViewHead head;
  std::string& bytes = head.bytes;
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kDataViewCapacity));
  char chunk[64 * 1024];
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CannotOpenFileError(path);
    }
    total += static_cast<std::size_t>(got);
    if (bytes.size() < kDataViewCapacity) {
      bytes.append(chunk, std::min(static_cast<std::size_t>(got), kDataViewCapacity - bytes.size()));
    }
    // A file far larger than the view is not read to its end for its size.
    if (total >= kDataViewCapacity && static_cast<std::size_t>(info.st_size) > total) {
      total = static_cast<std::size_t>(info.st_size);
      break;
    }
  }
  head.fileBytes = total;
  if (total > bytes.size()) {
    // Whole lines only.
    const std::size_t end = bytes.find_last_of("\r\n");
    if (end != std::string::npos) bytes.resize(end + 1);
  }
  return head;
}

std::string ReadDataViewBytes(const std::string& path) {
  struct stat info {};
  const UniqueFd file = OpenForReading(path, info);
  // The size seen by fstat may be stale (a growing file) or zero (files of
  // kernel interfaces), so read to the end and stop past the capacity.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CannotOpenFileError(path);
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > kDataViewCapacity) throw TextCapacityError();
  }
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Opened without blocking, a FIFO reads as ended while no writer has come:
// poll() waits for one (it reports the hang-up only of a writer that came),
// and the reads go on until the writers have closed and its bytes are read.
std::string ReadFifoBytes(const std::string& path, const std::atomic<bool>& stop) {
  const UniqueFd fifo(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (fifo.get() < 0 || ::fstat(fifo.get(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
    throw CannotOpenFileError(path);
  }
  constexpr int kWaitMilliseconds = 100;
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    if (stop.load()) throw Cancelled();
    pollfd ready{fifo.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, kWaitMilliseconds);
    if (polled < 0 && errno != EINTR) throw CannotOpenFileError(path);
    if (polled <= 0) continue;
    for (;;) {
      const ssize_t got = ::read(fifo.get(), chunk, sizeof chunk);
      if (got == 0) return bytes;
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        throw CannotOpenFileError(path);
      }
      bytes.append(chunk, static_cast<std::size_t>(got));
      if (bytes.size() > kDataViewCapacity) throw TextCapacityError();
    }
  }
}

}  // namespace qalt
