// Files a user might pick that are no matrix at all, or that are huge, read
// by the reader itself: each ends with a store or a specified error, in
// bounded memory and time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz/allocation_meter.h"
#include "fuzz/property_support.h"
#include "matrix/byte_source.h"
#include "matrix/matrix_store.h"
#include "matrix/number_syntax.h"
#include "tests/matrix/reader_test_support.h"
#include "tests/scratch_folder.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using fuzz::AllocationPeakSinceReset;
using fuzz::ResetAllocationPeak;
using testing_support::FailsWith;

// The read buffer, the matrix of the order read, one token's working
// memory, and room for an error.
std::size_t MemoryBound(int order) {
  const auto n = static_cast<std::size_t>(order);
  return FileByteSource::kBufferBytes + n * (n * sizeof(double) + 64) + kTokenWorkingBytes + 4096;
}

// Loads `path` and checks that the load held no more memory than its
// buffer and its matrix.
MatrixStore LoadInBoundedMemory(const fs::path& path) {
  MatrixStore store;
  ResetAllocationPeak();
  LoadMatrixFile(path.string(), store);
  EXPECT_LE(AllocationPeakSinceReset(), MemoryBound(store.MatrixOrder)) << path;
  return store;
}

class BadFile : public testing_support::ScratchFolder {};

TEST_F(BadFile, NothingToReadGivesOrderZero) {
  std::string controls;
  for (int byte = 0x00; byte <= 0x20; ++byte) {
    if (byte != 0x1A) controls += static_cast<char>(byte);
  }
  // clang-format off
  const struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"separators only", controls + controls},
      {"a line end only", "\r\n"},
      {"an end-of-data mark first", "\x1A" "3\r\n1 2 3\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const MatrixStore store = LoadInBoundedMemory(Write("nothing.txt", c.bytes));
    EXPECT_EQ(store.MatrixOrder, 0) << c.name;
    EXPECT_TRUE(store.CorrMatrix.empty()) << c.name;
  }
}

TEST_F(BadFile, BinaryFilesAreInvalidNumericInput) {
  // clang-format off
  const struct { const char* name; std::string bytes; } cases[] = {
      {"PNG picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
      {"ELF program", std::string("\x7F" "ELF\2\1\1\0\0\0\0\0\0\0\0\0", 16)},
      {"gzip archive", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8)},
      {"UTF-16 text", std::string("\xFF\xFE" "3\0\r\0\n\0", 8)},
      {"a word document", std::string("PK\3\4\x14\0\6\0", 8)},
  };
  // clang-format on
  for (const auto& c : cases) {
    const fs::path path = Write("binary.bin", c.bytes);
    EXPECT_TRUE(testing_support::FailsWithInvalidNumericInput([&] { LoadInBoundedMemory(path); })) << c.name;
  }
}

// Random bytes may spell anything; whatever they spell, the outcome is one
// the file format allows.
TEST_F(BadFile, RandomBytesEndInAStoreOrAFileFormatError) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 32; ++round) {
    std::string bytes(64 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    // Every other file starts like a matrix, to get past the order.
    if (round % 2 == 1) bytes.replace(0, 3, "9\r\n");
    const fs::path path = Write("random.bin", bytes);
    try {
      const MatrixStore store = LoadInBoundedMemory(path);
      EXPECT_EQ(store.CorrMatrix.size(), static_cast<std::size_t>(store.MatrixOrder)) << round;
    } catch (const Error& e) {
      EXPECT_EQ(fuzz::UnexpectedReaderError(e), std::nullopt) << round;
    }
  }
}

// One line of 100 MB: text after the order, or a run of digits that the
// reader takes as one number. The buffer, not the line, bounds memory.
TEST_F(BadFile, ASingleLineOfAHundredMegabytes) {
  constexpr std::size_t kLine = 100'000'000;
  const std::string rows = "1 .5\r\n.5 1\r\n";
  const MatrixStore commented =
      LoadInBoundedMemory(Write("comment.txt", "2 " + std::string(kLine, 'c') + "\r\n" + rows));
  EXPECT_EQ(commented.CorrMatrix, (TReal2DArray{{1, .5}, {.5, 1}}));

  const std::string ninth = "0." + std::string(kLine, '1');
  const MatrixStore digits = LoadInBoundedMemory(Write("digits.txt", "2\r\n" + ninth + " 1\r\n.5"));
  EXPECT_EQ(digits.CorrMatrix, (TReal2DArray{{1.0 / 9, 1}, {.5, 0}}))
      << "the whole run is one value; the second row finds the end of data";

  const fs::path huge = Write("huge.txt", "1\r\n" + std::string(kLine, '1'));
  ResetAllocationPeak();
  EXPECT_TRUE(FailsWith([&] { LoadMatrixFile(huge.string(), *std::make_unique<MatrixStore>()); },
                        ErrorKind::FloatOverflow, "Floating point overflow"));
  EXPECT_LE(AllocationPeakSinceReset(), MemoryBound(1));
}

// Writes `size` spaces in steps of 1 MiB; false when the disk has no room.
bool WriteSpaces(const fs::path& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(1 << 20, ' ');
  bool written = true;
  for (std::size_t done = 0; written && done < size; done += block.size()) {
    written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  return ::close(fd) == 0 && written;
}

TEST_F(BadFile, AGigabyteOfSpacesReadsAsOrderZero) {
  const fs::path path = dir_ / "spaces.txt";
  if (!WriteSpaces(path, std::size_t{1} << 30)) {
    GTEST_SKIP() << "no room for a 1 GiB file in " << dir_ << ": " << std::strerror(errno);
  }
  const MatrixStore store = LoadInBoundedMemory(path);
  fs::remove(path);
  EXPECT_EQ(store.MatrixOrder, 0);
  EXPECT_TRUE(store.CorrMatrix.empty());
}

// Paths that lead nowhere: the file deleted after it was chosen, a link to
// nothing, and links that point at each other (the system's own number,
// ELOOP, as for every error without a code of its own).
TEST_F(BadFile, PathsThatLeadNowhere) {
  const fs::path vanished = Write("vanished.txt", "1\r\n1\r\n");
  fs::remove(vanished);
  fs::create_symlink(dir_ / "nothing.txt", dir_ / "dangling.txt");
  fs::create_symlink(dir_ / "loop-b.txt", dir_ / "loop-a.txt");
  fs::create_symlink(dir_ / "loop-a.txt", dir_ / "loop-b.txt");
  const std::string loop = "I/O error " + std::to_string(ELOOP);
  // clang-format off
  const struct { fs::path path; int code; std::string message; } cases[] = {
      {vanished, 2, "File not found"},
      {dir_ / "dangling.txt", 2, "File not found"},
      {dir_ / "loop-a.txt", ELOOP, loop},
      {dir_ / "loop-a.txt" / "inside.txt", ELOOP, loop},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith([&] { LoadInBoundedMemory(c.path); }, ErrorKind::InputOutput, c.message, c.code))
        << c.path;
  }
}

}  // namespace
}  // namespace qalt
