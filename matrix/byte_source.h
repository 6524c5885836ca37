#pragma once
// Sequential byte input for the matrix reader: bytes already in memory, or a
// file read through a small buffer, so memory stays bounded however long
// the file or its lines are.

#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/locked_file.h"

namespace qalt {

// The end-of-data mark (Ctrl-Z): nothing after it is data.
inline constexpr unsigned char kEndOfDataMark = 0x1A;

class ByteSource {
 public:
  static constexpr int kEndOfData = -1;

  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte, not consumed; kEndOfData at the physical end or at an
  // end-of-data mark. The mark is never consumed: every later call meets
  // it again.
  int Peek() {
    if (next_ == end_ && !Fill()) return kEndOfData;
    return *next_ == kEndOfDataMark ? kEndOfData : *next_;
  }
  // Consumes the byte that Peek() has just returned (not kEndOfData).
  void Advance() { ++next_; }
  // The bytes in view, refilled when all are consumed; empty at the physical
  // end. They may hold the end-of-data mark: a reader stops there.
  std::string_view View() {
    if (next_ == end_) Fill();
    return {reinterpret_cast<const char*>(next_), static_cast<std::size_t>(end_ - next_)};
  }
  // Consumes `count` bytes of View(), none past an end-of-data mark.
  void Consume(std::size_t count) { next_ += count; }
  // The bytes in view, up to an end-of-data mark, for a reader that scans
  // them in bulk; empty at the end of data. Bytes beyond the view come into
  // it only after the view has been consumed.
  std::string_view Window() {
    if (next_ == end_) Fill();
    return std::string_view(reinterpret_cast<const char*>(next_), static_cast<std::size_t>(mark_ - next_));
  }
  // Consumes the first `count` bytes of Window().
  void Skip(std::size_t count) { next_ += count; }
  // Consumes `prefix` when the bytes in view begin with it. At the start of a
  // source a few bytes are always in view, which suffices for a byte-order mark.
  bool SkipPrefix(std::string_view prefix) {
    if (next_ == end_ && !Fill()) return false;
    if (static_cast<std::size_t>(end_ - next_) < prefix.size() ||
        std::string_view(reinterpret_cast<const char*>(next_), prefix.size()) != prefix) {
      return false;
    }
    next_ += prefix.size();
    return true;
  }

 protected:
  ByteSource() = default;
  // Puts `size` bytes from `begin` in view for the following reads.
  void Show(const unsigned char* begin, std::size_t size) {
    next_ = begin;
    end_ = begin + size;
    const void* mark = size == 0 ? nullptr : std::memchr(begin, kEndOfDataMark, size);
    mark_ = mark ? static_cast<const unsigned char*>(mark) : end_;
  }

 private:
  // Shows the next bytes with Show(); false at the physical end.
  virtual bool Refill() = 0;

  bool Fill() {
    if (!exhausted_) exhausted_ = !Refill();
    return !exhausted_;
  }

  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  const unsigned char* mark_ = nullptr;  // the first end-of-data mark in view, else end_
  bool exhausted_ = false;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes);

 private:
  bool Refill() override { return false; }
};

// Opens an existing file for reading and holds a shared lock on it while
// it is read, so that a cooperating writer (one that takes an exclusive
// lock) cannot change it underneath. Throws IoError on failure: a file
// that another process holds exclusively gives code 32, a sharing violation.
class FileByteSource final : public ByteSource {
 public:
  // Large enough for raw data to be shared among threads in parts.
  static constexpr std::size_t kBufferBytes = 1024 * 1024;
  // Enough for a look at a file's first line or token.
  static constexpr std::size_t kProbeBufferBytes = 64 * 1024;

  explicit FileByteSource(const std::string& path, std::size_t bufferBytes = kBufferBytes);
  // Standard input, read as it comes: neither locked nor closed here.
  struct StandardInput {};
  explicit FileByteSource(StandardInput);

 private:
  bool Refill() override;

  UniqueFd file_;  // the file opened here; none for standard input
  int fd_;
  std::size_t bufferBytes_;
  std::unique_ptr<unsigned char[]> buffer_;  // left uninitialised: read() fills what is shown
};

// Bytes that can be read only once, in order: a pipe, a FIFO, a terminal.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `most` bytes into `into`; 0 only at the end.
  virtual std::size_t ReadSome(unsigned char* into, std::size_t most) = 0;
};

// One input opened once and read in passes, each from its start: the
// guesses look at its head before the real read. A regular file is read
// again by offset; anything else (a pipe, a FIFO, a terminal, a device) can
// be read only once, so the bytes that the looks take are kept and shown
// again to the passes after them, and the last pass streams the rest.
class InputDescriptor {
 public:
  // Opens an existing file and locks it as FileByteSource does. A FIFO
  // without a writer yet waits here for one.
  explicit InputDescriptor(const std::string& path);
  // Standard input, from where it stands: neither locked nor closed here.
  struct StandardInput {};
  explicit InputDescriptor(StandardInput);
  // Bytes read once from `stream`, which outlives this.
  explicit InputDescriptor(ByteStream& stream);
  ~InputDescriptor();
  InputDescriptor(const InputDescriptor&) = delete;
  InputDescriptor& operator=(const InputDescriptor&) = delete;

  enum class Pass {
    Look,   // the first line or token, through a small buffer
    Trial,  // a whole read that may fail and be followed by another
    Last,   // the real read: nothing is kept for a pass after it
  };
  // A new pass from the start of the input. One pass at a time: each ends
  // before the next begins.
  std::unique_ptr<ByteSource> Read(Pass pass);
  // Whether each pass reads the input again by offset (a regular file), so
  // that a Trial pass keeps none of its bytes.
  bool ReadsAgain() const { return origin_ >= 0; }

 private:
  class OffsetSource;
  class StreamSource;
  class DescriptorStream;

  // Reads `fd_` as a stream unless it can be read again by offset.
  void ChooseRoad();

  UniqueFd file_;  // the file opened here; none for standard input
  int fd_ = -1;
  long long origin_ = -1;  // where a regular file's passes begin; -1 for a stream
  std::unique_ptr<ByteStream> ownStream_;
  ByteStream* stream_ = nullptr;
  // A stream's bytes that earlier passes took, in the order read.
  std::deque<std::vector<unsigned char>> kept_;
  std::size_t keptBytes_ = 0;
  // Where a stream is read: the bytes to keep are copied from it, the last
  // pass shows it.
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t bufferBytes_ = 0;
  bool streamBegun_ = false;
  bool streamEnded_ = false;
  bool lastPassBegun_ = false;
};

// The input/output code a Windows user knows for a Linux errno: 2 no such
// file, 3 a bad path or name, 4 too many open files, 5 access denied (a
// folder given as the file included); any other errno stands for itself.
int IoCodeForErrno(int err);

}  // namespace qalt
