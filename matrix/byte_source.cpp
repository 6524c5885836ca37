#include "matrix/byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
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

// One read(2) of at most `size` bytes; 0 at the end.
std::size_t ReadOnce(int fd, unsigned char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowForErrno(errno);
  return static_cast<std::size_t>(got);
}

// Whether bytes can be read from `fd` without waiting.
bool MoreAtHand(int fd) {
  pollfd watched{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (watched.revents & POLLIN) != 0;
}

// Where a regular file's passes begin, or -1 when `fd` is not one that can
// be read again by offset.
long long ReadAgainOrigin(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<long long>(at);
}

// A pipe as wide as the read buffer lets its writer run ahead by a whole
// buffer, instead of the system's 64 KiB, while the readers parse; a hint
// only: the system may refuse it, and nothing depends on it.
void WidenPipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(FileByteSource::kBufferBytes));
  }
}

std::size_t BufferBytesFor(InputDescriptor::Pass pass) {
  return pass == InputDescriptor::Pass::Look ? FileByteSource::kProbeBufferBytes
                                             : FileByteSource::kBufferBytes;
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

namespace qalt {

// A pass over a regular file: reads at its own offset, leaving the
// descriptor's untouched for the passes after it.
class InputDescriptor::OffsetSource final : public ByteSource {
 public:
  OffsetSource(int fd, long long origin, std::size_t bufferBytes)
      : fd_(fd),
        offset_(origin),
        bufferBytes_(bufferBytes),
        buffer_(std::make_unique_for_overwrite<unsigned char[]>(bufferBytes)) {}

 private:
  bool Refill() override {
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.get(), bufferBytes_, static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) ThrowForErrno(errno);
    if (got == 0) return false;
    offset_ += got;
    Show(buffer_.get(), static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  long long offset_;
  std::size_t bufferBytes_;
  std::unique_ptr<unsigned char[]> buffer_;
};

// A pass over a stream: first the bytes that earlier passes kept, then new
// ones, kept in turn for a later pass unless this is the last.
class InputDescriptor::StreamSource final : public ByteSource {
 public:
  StreamSource(InputDescriptor& input, Pass pass)
      : input_(input), pass_(pass), keeps_(pass != Pass::Last), bufferBytes_(BufferBytesFor(pass)) {}

 private:
  bool Refill() override {
    std::deque<std::vector<unsigned char>>& kept = input_.kept_;
    if (nextKept_ < kept.size()) {
      ShowChunk(kept[nextKept_++]);
      return true;
    }
    if (input_.streamEnded_) return false;
    return keeps_ ? ReadAndKeep() : ReadOnce();
  }

  bool ReadAndKeep() {
    if (input_.keptBytes_ >= KeptBytesLimit()) {
      // An endless first line (a device of zeros) ends the look, not the
      // memory; a table too long to try is no headerless table.
      if (pass_ == Pass::Look) return false;
      throw TableError("The input is too long to be tried as a table from a stream");
    }
    // Kept at the size read: a stream that hands over a little at a time
    // keeps no more than it gave.
    unsigned char* const buffer = Buffer();
    const std::size_t got = ReadChunk(buffer);
    if (got == 0) return false;
    std::vector<unsigned char> chunk(buffer, buffer + got);
    input_.keptBytes_ += chunk.size();
    input_.kept_.push_back(std::move(chunk));
    ShowChunk(input_.kept_[nextKept_++]);
    return true;
  }

  bool ReadOnce() {
    // Every kept byte has been shown and consumed: they are needed no more.
    std::deque<std::vector<unsigned char>>().swap(input_.kept_);
    input_.keptBytes_ = 0;
    nextKept_ = 0;
    unsigned char* const buffer = Buffer();
    const std::size_t got = ReadChunk(buffer);
    if (got == 0) return false;
    Show(buffer, got);
    return true;
  }

  // The buffer the passes share, at least this pass's size.
  unsigned char* Buffer() {
    if (input_.bufferBytes_ < bufferBytes_) {
      input_.buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferBytes_);
      input_.bufferBytes_ = bufferBytes_;
    }
    return input_.buffer_.get();
  }

  std::size_t ReadChunk(unsigned char* into) {
    // A few bytes at least first, so that a byte-order mark is always whole
    // in the first view, however small the pieces the stream hands over.
    const std::size_t least = input_.streamBegun_ ? 1 : kLeastFirstBytes;
    input_.streamBegun_ = true;
    std::size_t got = 0;
    while (got < least) {
      const std::size_t more = input_.stream_->ReadSome(into + got, bufferBytes_ - got);
      if (more == 0) {
        input_.streamEnded_ = true;
        break;
      }
      got += more;
    }
    return got;
  }

  void ShowChunk(const std::vector<unsigned char>& chunk) { Show(chunk.data(), chunk.size()); }

  static constexpr std::size_t kLeastFirstBytes = 8;
  // What the looks and a trial may keep of a stream: far more than any
  // first line or square table of the largest order takes.
  static constexpr std::size_t kLookBytesLimit = std::size_t{16} << 20;
  static constexpr std::size_t kTrialBytesLimit = std::size_t{1} << 30;

  std::size_t KeptBytesLimit() const { return pass_ == Pass::Look ? kLookBytesLimit : kTrialBytesLimit; }

  InputDescriptor& input_;
  Pass pass_;
  bool keeps_;
  std::size_t bufferBytes_;
  std::size_t nextKept_ = 0;
};

// A descriptor read as a stream: every read as full as the bytes that come
// allow, and none after the end was met (a terminal would wait for more).
class InputDescriptor::DescriptorStream final : public ByteStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  // What one read gives, and then whatever more is at hand at once: a
  // writer that is ahead fills the buffer (full views keep the readers'
  // bulk paths fast), while one that waits for the answer before it closes
  // its end (a terminal, a co-process) is not waited for.
  std::size_t ReadSome(unsigned char* into, std::size_t most) override {
    std::size_t got = 0;
    while (!ended_ && got < most && (got == 0 || MoreAtHand(fd_))) {
      const std::size_t more = ReadOnce(fd_, into + got, most - got);
      ended_ = more == 0;
      got += more;
    }
    return got;
  }

 private:
  int fd_;
  bool ended_ = false;  // a terminal would wait for more after its end
};

InputDescriptor::InputDescriptor(const std::string& path) : file_(OpenForReading(path)), fd_(file_.get()) {
  LockForReading(fd_);
  ChooseRoad();
}

InputDescriptor::InputDescriptor(StandardInput) : file_(-1), fd_(STDIN_FILENO) { ChooseRoad(); }

InputDescriptor::InputDescriptor(ByteStream& stream) : file_(-1), stream_(&stream) {}

InputDescriptor::~InputDescriptor() = default;

void InputDescriptor::ChooseRoad() {
  origin_ = ReadAgainOrigin(fd_);
  if (origin_ >= 0) return;
  WidenPipe(fd_);
  ownStream_ = std::make_unique<DescriptorStream>(fd_);
  stream_ = ownStream_.get();
}

std::unique_ptr<ByteSource> InputDescriptor::Read(Pass pass) {
  if (origin_ >= 0) return std::make_unique<OffsetSource>(fd_, origin_, BufferBytesFor(pass));
  if (lastPassBegun_) throw std::logic_error("a stream read again after its last pass");
  lastPassBegun_ = pass == Pass::Last;
  return std::make_unique<StreamSource>(*this, pass);
}

}  // namespace qalt
