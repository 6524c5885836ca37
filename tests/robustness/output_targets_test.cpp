// The writer behind Save and every command-line output, given each kind of
// target; the comparison that finds two names for one file; and the
// temporary files an interrupted program must not leave behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/attempt.h"
#include "output/atomic_file.h"
#include "output/output_target.h"
#include "output/ranges_text.h"
#include "output/temporary_files.h"
#include "output/text_parts.h"
#include "output_targets.h"
#include "tests/scratch_folder.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using testing_support::MadeTarget;
using testing_support::TemporaryFilesIn;

const std::string kBytes = "the new result\r\n";

class OutputTargets : public testing_support::ScratchFolder {};

// The bytes whole, and in parts made on other threads while the first are
// written: every kind of target takes or refuses both alike.
TEST_F(OutputTargets, EachKindOfTargetThroughTheWriter) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> write;
  } writers[] = {
      {"whole", [](const std::string& path) { output::WriteFileAtomically(path, kBytes); }},
      {"parts",
       [](const std::string& path) {
         output::TextParts parts = output::TextsInRanges(
             std::make_shared<output::TextMaker>(2), kBytes.size(), 3,
             [](std::size_t begin, std::size_t end) { return kBytes.substr(begin, end - begin); });
         output::WriteFileAtomically(path, parts);
       }},
  };
  for (const auto& writer : writers) {
    for (const testing_support::TargetCase& c : testing_support::TargetCases()) {
      SCOPED_TRACE(std::string(c.name) + ", " + writer.name);
      const fs::path folder = dir_ / (std::string(c.name) + "-" + writer.name);
      fs::create_directory(folder);
      const std::optional<MadeTarget> target = c.make(folder);
      if (!target) {
        std::cout << "[ SKIPPED  ] " << c.name << ": this machine cannot make one here\n";
        continue;
      }
      const std::optional<Error> failure = Attempt([&] { writer.write(target->path); });
      if (c.written) {
        EXPECT_FALSE(failure) << failure->message();
        if (const std::optional<std::string> received = target->received()) {
          EXPECT_EQ(*received, kBytes);
        }
      } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Cannot create file " + target->path.string());
        EXPECT_EQ(failure->cause(), target->path.string() + c.cause);
        EXPECT_EQ(target->received(), std::nullopt);
      }
      EXPECT_EQ(fs::symlink_status(target->path).type(), c.after);
      EXPECT_EQ(TemporaryFilesIn(folder), std::vector<std::string>{});
    }
  }
}

// Bytes in parts, empty ones among them, land in order, in a new file and
// over an old one.
TEST_F(OutputTargets, PartsAreWrittenInTurn) {
  const std::vector<std::string_view> parts = {"the new ", "", "result", "\r\n", ""};
  for (const char* name : {"new.txt", "old.txt"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir_ / name;
    if (std::string(name) == "old.txt") std::ofstream(path) << "an older and longer result\r\n";
    output::WriteFileAtomically(path, parts);
    EXPECT_EQ(testing_support::FileBytes(path), kBytes);
    EXPECT_EQ(TemporaryFilesIn(dir_), std::vector<std::string>{});
  }
}

// Parts still being made on other threads land in order, in a new file and
// over an old one; one whose making fails leaves the old file as it was,
// no new file and no temporary file, and its error passes on.
TEST_F(OutputTargets, PartsInTheMakingAreWrittenInTurnOrNotAtAll) {
  constexpr std::size_t kLines = 1000;
  const auto lines = [](std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t k = begin; k < end; ++k) text += std::to_string(k) + "\n";
    return text;
  };
  std::string expected = "head\n";
  expected += lines(0, kLines);
  const auto parts = [&](bool failing) {
    output::TextParts made;
    made.Add("head\n");
    made.Add(output::TextsInRanges(std::make_shared<output::TextMaker>(3), kLines, 7,
                                   [&lines, failing](std::size_t begin, std::size_t end) {
                                     if (failing && begin >= 700)
                                       throw Error(ErrorKind::OutOfMemory, "Out of memory");
                                     return lines(begin, end);
                                   }));
    return made;
  };
  const std::string older = "an older result\r\n";
  for (const char* name : {"new.txt", "old.txt"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir_ / name;
    const bool old = std::string(name) == "old.txt";
    if (old) std::ofstream(path) << older;
    output::TextParts failing = parts(true);
    const std::optional<Error> failure = Attempt([&] { output::WriteFileAtomically(path, failing); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Out of memory");
    EXPECT_EQ(fs::exists(path), old);
    if (old) {
      EXPECT_EQ(testing_support::FileBytes(path), older);
    }
    EXPECT_EQ(TemporaryFilesIn(dir_), std::vector<std::string>{});
    output::TextParts whole = parts(false);
    output::WriteFileAtomically(path, whole);
    EXPECT_EQ(testing_support::FileBytes(path), expected);
    EXPECT_EQ(TemporaryFilesIn(dir_), std::vector<std::string>{});
  }
}

// The replaced file keeps its permissions; the link keeps its text.
TEST_F(OutputTargets, ALinkStaysALinkToTheReplacedFile) {
  const fs::path real = Write("real.txt", "earlier");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.txt", dir_ / "link.txt");
  output::WriteFileAtomically(dir_ / "link.txt", kBytes);
  EXPECT_EQ(fs::read_symlink(dir_ / "link.txt"), "real.txt");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(testing_support::FileBytes(real), kBytes);
}

// Root replaces another user's file as that user's: the new file has the
// old one's owner, group and mode, set-group-ID bit included.
TEST_F(OutputTargets, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  const fs::path file = Write("theirs.txt", "earlier");
  const auto [user, group] = testing_support::OrdinaryUser();
  ASSERT_EQ(::chown(file.c_str(), user, group), 0);
  ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
  struct stat before, after;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(output::WriteFileAtomically(file, kBytes).kind, output::TargetKind::RegularFile);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
  EXPECT_EQ(after.st_uid, user);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(after.st_mode & 07777, 02640u);
  EXPECT_EQ(testing_support::FileBytes(file), kBytes);
}

// A file with another name is written in place, whole or in parts, longer or
// shorter than before: both names keep one file with the new bytes. A write
// that does not fit fails before the old bytes are touched.
TEST_F(OutputTargets, AFileWithOtherNamesIsWrittenInPlace) {
  const fs::path file = Write("linked.txt", "an earlier, longer result\r\n");
  fs::create_hard_link(file, dir_ / "other name.txt");
  struct stat before, after;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const output::OutputTarget target = output::WriteFileAtomically(file, kBytes);
  EXPECT_EQ(target.kind, output::TargetKind::LinkedFile);
  EXPECT_EQ(target.links, 2);
  EXPECT_EQ(testing_support::FileBytes(dir_ / "other name.txt"), kBytes);

  const std::string longer = kBytes + kBytes + kBytes;
  output::TextParts parts = output::TextsInRanges(
      std::make_shared<output::TextMaker>(2), longer.size(), 5,
      [&](std::size_t begin, std::size_t end) { return longer.substr(begin, end - begin); });
  EXPECT_EQ(output::WriteFileAtomically(dir_ / "other name.txt", parts).kind, output::TargetKind::LinkedFile);
  EXPECT_EQ(testing_support::FileBytes(file), longer);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);

  const int status =
      testing_support::RunInChild([&] { return testing_support::LimitFileSize(longer.size() + 1); },
                                  [&] {
                                    const std::optional<Error> failure =
                                        Attempt([&] { output::WriteFileAtomically(file, longer + longer); });
                                    return failure && failure->message() == "Stream write error" ? 0 : 1;
                                  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing_support::FileBytes(dir_ / "other name.txt"), longer) << "the old bytes as they were";
  EXPECT_EQ(TemporaryFilesIn(dir_), std::vector<std::string>{});
}

TEST_F(OutputTargets, TwoNamesForOneFile) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  fs::create_hard_link(dir_ / "a.txt", dir_ / "hard.txt");
  fs::create_symlink("a.txt", dir_ / "soft.txt");
  fs::create_symlink("fresh.txt", dir_ / "to-fresh.txt");
  fs::create_directory(dir_ / "sub");
  const std::string d = dir_.string() + "/";
  // clang-format off
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "a.txt", d + "a.txt", true},
      {d + "a.txt", d + "sub/../a.txt", true},
      {d + "a.txt", d + "hard.txt", true},
      {d + "soft.txt", d + "a.txt", true},
      {d + "a.txt", d + "b.txt", false},
      {d + "fresh.txt", d + "sub/../fresh.txt", true},      // neither exists yet
      {d + "to-fresh.txt", d + "fresh.txt", true},          // a link to where the other will be made
      {d + "fresh.txt", d + "sub/fresh.txt", false},
      {d + "fresh.txt", d + "a.txt", false},
      {d + "missing/x.txt", d + "missing/x.txt", false},    // no folder: nothing can be written
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(output::NameSameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(output::NameSameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
}

// A child lists a temporary file, installs the handler and is sent a
// signal: the file goes, and the signal ends the child. A signal the child
// was started with ignored stays ignored.
TEST_F(OutputTargets, ListedFilesGoWhenASignalEndsTheProgram) {
  const struct {
    int signal;
    bool ignoredAtStart;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    const fs::path file = Write(".qalt-report-listed", "partial");
    const int status = testing_support::RunInChild(
        [&] { return ::signal(c.signal, c.ignoredAtStart ? SIG_IGN : SIG_DFL) != SIG_ERR; },
        [&] {
          output::ListedTemporaryFile listed(file);
          output::RemoveTemporaryFilesOnTermination();
          ::raise(c.signal);
          return 0;
        });
    EXPECT_EQ(status, c.ignoredAtStart ? 0 : 128 + c.signal) << strsignal(c.signal);
    EXPECT_EQ(fs::exists(file), c.ignoredAtStart) << strsignal(c.signal);
    fs::remove(file);
  }
}

}  // namespace
}  // namespace qalt
