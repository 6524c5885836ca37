// The reader over real files: the read buffer's edges, the operating
// system's errors, the shared lock, and closing the file on every path.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "matrix/byte_source.h"
#include "matrix/matrix_store.h"
#include "reader_test_support.h"
#include "tests/scratch_folder.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using testing_support::FailsWith;
using testing_support::FailsWithInvalidNumericInput;

MatrixStore ReadFile(const fs::path& path) {
  MatrixStore store;
  LoadMatrixFile(path.string(), store);
  return store;
}

MatrixStore ReadBytes(std::string_view bytes) {
  MatrixStore store;
  LoadMatrixBytes(bytes, store);
  return store;
}

TEST(LoadMatrixFile, TheTwoSpellingsOfTheExampleGiveTheSameStore) {
  const fs::path data = QALT_TEST_DATA_DIR;
  const TReal2DArray expected = {{1.0, 0.6, 0.2}, {0.6, 1.0, 0.5}, {0.2, 0.5, 1.0}};
  for (const char* name : {"example_plain.txt", "example_loose.txt"}) {
    const MatrixStore store = ReadFile(data / name);
    EXPECT_EQ(store.MatrixOrder, 3) << name;
    EXPECT_EQ(store.CorrMatrix, expected) << name;
  }
}

class MatrixFileTest : public testing_support::ScratchFolder {
 protected:
  ::testing::AssertionResult FailsWithIoCode(const fs::path& path, int code, std::string_view message) {
    return FailsWith([&] { ReadFile(path); }, ErrorKind::InputOutput, message, code);
  }
};

TEST_F(MatrixFileTest, ReadsAcrossTheEdgesOfItsBuffer) {
  constexpr std::size_t kBuffer = FileByteSource::kBufferBytes;
  std::string bytes = "2\r\n";
  bytes.append(kBuffer - 2 - bytes.size(), ' ');  // "0.125" straddles the first refill
  bytes += "0.125 0.25 ";
  bytes.append(3 * kBuffer, 'x');  // a line longer than the buffer
  bytes += "\r\n";
  bytes.append(kBuffer, '\n');  // lone LFs: separators
  bytes += "3\x1A 4\r\n";
  const fs::path path = Write("long.txt", bytes);

  const MatrixStore fromFile = ReadFile(path);
  EXPECT_EQ(fromFile.MatrixOrder, 2);
  EXPECT_EQ(fromFile.CorrMatrix, (TReal2DArray{{0.125, 0.25}, {3, 0}}));
  EXPECT_EQ(ReadBytes(bytes).CorrMatrix, fromFile.CorrMatrix);
}

TEST_F(MatrixFileTest, SystemErrorsMapToTheirCodes) {
  const fs::path regular = Write("plain.txt", "1\r\n1\r\n");
  // clang-format off
  const struct { fs::path path; int code; const char* message; } cases[] = {
      {dir_ / "missing.txt", 2, "File not found"},
      {dir_ / "no-folder" / "a.txt", 2, "File not found"},
      {regular / "a.txt", 3, "Invalid filename"},           // through a regular file
      {dir_ / std::string(300, 'n'), 3, "Invalid filename"},  // a name too long
      {dir_, 5, "File access denied"},                      // a folder given as the file
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_TRUE(FailsWithIoCode(c.path, c.code, c.message)) << c.path;
}

// Reading the process's own memory at address 0 fails with EIO, whose
// number 5 is also the code of "File access denied": the message must name
// the system's number instead.
TEST(LoadMatrixFile, AReadErrorWithoutACodeOfItsOwnShowsItsNumber) {
  const char* const kUnreadable = "/proc/self/mem";
  const int probe = ::open(kUnreadable, O_RDONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << kUnreadable << " cannot be opened here";
  ::close(probe);
  EXPECT_TRUE(FailsWith([&] { ReadFile(kUnreadable); }, ErrorKind::InputOutput,
                        "I/O error " + std::to_string(EIO), EIO));
}

TEST(IoCodeForErrno, WindowsCodesForTheUsualFailures) {
  // clang-format off
  const struct { int err; int code; } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5}, {EPERM, 5},   {EISDIR, 5},       {EIO, EIO},  {ELOOP, ELOOP},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(IoCodeForErrno(c.err), c.code) << c.err;
}

TEST_F(MatrixFileTest, AnExclusivelyLockedFileIsASharingViolation) {
  const fs::path path = Write("locked.txt", "1\r\n0.5\r\n");
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(FailsWithIoCode(path, 32, "I/O error 32"));
  ::close(writer);
  EXPECT_EQ(ReadFile(path).CorrMatrix, (TReal2DArray{{0.5}}));
}

TEST_F(MatrixFileTest, OtherReadersMayShareTheFile) {
  const fs::path path = Write("shared.txt", "1\r\n0.5\r\n");
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(ReadFile(path).CorrMatrix, (TReal2DArray{{0.5}}));
  ::close(reader);
}

int OpenDescriptorCount() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(MatrixFileTest, TheFileIsClosedOnEveryPath) {
  const fs::path good = Write("good.txt", "1\r\n0.5\r\n");
  const fs::path bad = Write("bad.txt", "2\r\n0.5 x\r\n");
  const fs::path huge = Write("huge.txt", "100000000\r\n");
  const int before = OpenDescriptorCount();
  ReadFile(good);
  EXPECT_TRUE(FailsWithInvalidNumericInput([&] { ReadFile(bad); }));
  EXPECT_TRUE(FailsWith([&] { ReadFile(huge); }, ErrorKind::OrderTooLarge,
                        "Matrix order 100000000 exceeds the largest supported order, 256"));
  EXPECT_TRUE(FailsWithIoCode(dir_, 5, "File access denied"));
  EXPECT_EQ(OpenDescriptorCount(), before);
  // No lock outlives a load either: an exclusive lock is free to take.
  const int writer = ::open(bad.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  ::close(writer);
}

// What a load of `path` ends with, as a process exit status: the error code
// of an input/output error with the right message, 200 for a load that
// succeeds, 201 for any other outcome.
[[noreturn]] void ExitWithLoadOutcome(const fs::path& path) {
  try {
    ReadFile(path);
    std::_Exit(200);
  } catch (const Error& e) {
    const bool io = e.kind() == ErrorKind::InputOutput && e.message() == IoErrorMessage(e.ioCode());
    std::_Exit(io ? e.ioCode() : 201);
  } catch (...) {
    std::_Exit(201);
  }
}

struct Account {
  uid_t uid;
  gid_t gid;
};

Account UnprivilegedAccount() {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return {65534, 65534};
  return {nobody->pw_uid, nobody->pw_gid};
}

// Gives up root for good: groups first, while that is still allowed.
bool BecomeUser(const Account& account) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(account.gid) == 0 && ::setuid(account.uid) == 0;
}

// Permissions do not hold root back, so as root the load runs in a child
// that has given up root for an ordinary user first.
TEST_F(MatrixFileTest, AnUnreadableFileIsAccessDenied) {
  const fs::path path = Write("secret.txt", "1\r\n0.5\r\n");
  fs::permissions(path, fs::perms::none);
  fs::permissions(dir_, fs::perms::all);  // the ordinary user may look inside
  if (::geteuid() != 0) {
    EXPECT_TRUE(FailsWithIoCode(path, 5, "File access denied"));
    return;
  }
  const Account user = UnprivilegedAccount();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!BecomeUser(user)) std::_Exit(202);
    ExitWithLoadOutcome(path);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 202) GTEST_SKIP() << "cannot give up root for uid " << user.uid;
  EXPECT_EQ(WEXITSTATUS(status), 5) << "200: the file was read, 201: another error";
}

}  // namespace
}  // namespace qalt
