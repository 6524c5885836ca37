// qalt-report given files a user might pick by mistake, and result files it
// cannot write: a specified message, exit status 1, and an existing result
// file left exactly as it was. Outputs onto every kind of target, outputs
// that name the input or each other, the standard streams, and signals that
// end a run while it writes.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "output_targets.h"
#include "tests/explained_failure.h"
#include "tests/scratch_folder.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using testing_support::DropRoot;
using testing_support::kChildSetupFailed;
using testing_support::LimitFileSize;
using testing_support::RunInChild;

const std::string kMatrix = "3\r\n1 .6 .2\r\n.6 1 .5\r\n.2 .5 1\r\n";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class QaltReportFaults : public testing_support::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // An ordinary user may look inside, as into any shared folder.
    fs::permissions(dir_, fs::perms::all);
  }

  // Runs qalt-report with `args` in a child that runs `setup` first; the
  // streams are captured in files opened before `setup` may give up root.
  Outcome Run(
      const std::vector<std::string>& args, const std::function<bool()>& setup = [] { return true; }) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const int status = RunInChild(
        [&] {
          const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          return o >= 0 && e >= 0 && ::dup2(o, 1) == 1 && ::dup2(e, 2) == 2 && setup() &&
                 ::setenv("LC_ALL", "C.UTF-8", 1) == 0;
        },
        [&] {
          std::vector<char*> argv = {const_cast<char*>(QALT_REPORT_BINARY)};
          for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
          argv.push_back(nullptr);
          ::execv(QALT_REPORT_BINARY, argv.data());
          return 127;
        });
    return {status, ReadAll(out), ReadAll(err)};
  }

  // The names in a folder, to see that nothing was left behind.
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A folder holding an earlier result file, which any user may write.
  fs::path EarlierResult() const {
    const fs::path folder = dir_ / "results";
    fs::create_directory(folder);
    const fs::path result = folder / "matrix.txt";
    std::ofstream(result) << kEarlier;
    fs::permissions(result, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    return result;
  }

  static constexpr const char* kEarlier = "the earlier result\r\n";
};

// A matrix of `order` variables that all correlate 0.3: large outputs, no failure.
std::string EquicorrelationMatrix(int order) {
  std::string text = std::to_string(order) + "\r\n";
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) text += i == j ? "1 " : ".3 ";
    text += "\r\n";
  }
  return text;
}

// Standard output becomes a pipe that nobody reads: it holds a short report.
bool StandardOutputIntoAPipe() {
  int ends[2];
  return ::pipe(ends) == 0 && ::dup2(ends[1], 1) == 1;
}

// Standard output becomes a pipe whose reader has gone.
bool StandardOutputIntoAClosedPipe() {
  int ends[2];
  return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], 1) == 1;
}

TEST_F(QaltReportFaults, FilesThatAreNoMatrix) {
  fs::create_directory(dir_ / "a folder.txt");
  fs::create_symlink(dir_ / "loop-b.txt", dir_ / "loop-a.txt");
  fs::create_symlink(dir_ / "loop-a.txt", dir_ / "loop-b.txt");
  const fs::path gone = Write("gone.txt", kMatrix);
  fs::remove(gone);
  // clang-format off
  const struct { fs::path path; std::string message; } cases[] = {
      {Write("picture.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)), "Invalid numeric input."},
      {Write("bom.txt", "\xEF\xBB\xBF" + kMatrix), "Invalid numeric input."},
      {dir_ / "a folder.txt", "File access denied."},
      {dir_ / "loop-a.txt", "I/O error " + std::to_string(ELOOP) + "."},
      {gone, "File not found."},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Outcome r = Run({c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, "qalt-report: " + c.message + "\n") << c.path;
  }
}

// Order 0: the opening and closing lines of an empty table, then the KMO
// quotient of two zero sums fails.
TEST_F(QaltReportFaults, FilesWithNothingToRead) {
  for (const char* bytes : {"", " \t\r\n\f\v \r\n"}) {
    const Outcome r = Run({Write("nothing.txt", bytes)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "                Таблица частных корреляций\n\n  \n  \n\n");
    EXPECT_TRUE(
        testing_support::IsExplainedFailure(r.err, "qalt-report: Invalid floating point operation.\n"));
  }
}

TEST_F(QaltReportFaults, AFileWithoutReadPermission) {
  const fs::path secret = Write("secret.txt", kMatrix);
  fs::permissions(secret, fs::perms::none);
  const Outcome r = Run({secret}, DropRoot);
  ASSERT_NE(r.status, kChildSetupFailed) << "cannot give up root";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qalt-report: File access denied.\n");
}

// A folder where no new file can be made: the existing result stays, even
// though the file itself could be written in place.
TEST_F(QaltReportFaults, AReadOnlyResultFolder) {
  const fs::path input = Write("matrix.txt", kMatrix);
  const fs::path result = EarlierResult();
  fs::permissions(result.parent_path(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Outcome r = Run({"-o", result, input}, DropRoot);
  ASSERT_NE(r.status, kChildSetupFailed) << "cannot give up root";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qalt-report: Cannot create file " + result.string() + ".\n");
  EXPECT_EQ(ReadAll(result), kEarlier);
  EXPECT_EQ(Entries(result.parent_path()), std::vector<std::string>{"matrix.txt"});
}

// A disk that fills up during the write, staged by a file size limit far
// below the report's size.
TEST_F(QaltReportFaults, ADiskThatFillsUpDuringTheWrite) {
  const fs::path input = Write("matrix.txt", kMatrix);
  const fs::path result = EarlierResult();
  const Outcome r = Run({"-o", result, input}, [] { return LimitFileSize(200); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qalt-report: Stream write error.\n");
  EXPECT_EQ(ReadAll(result), kEarlier);
  EXPECT_EQ(Entries(result.parent_path()), std::vector<std::string>{"matrix.txt"})
      << "no partial file left behind";
}

// Each output option onto each kind of target: what arrives is what the
// option writes into a new file, and the name stays what it was.
TEST_F(QaltReportFaults, EachKindOfTargetForEveryOutput) {
  const fs::path input = Write("matrix.txt", kMatrix);
  for (const std::string option : {"-o", "--heatmap"}) {
    const fs::path reference = dir_ / ("reference" + option);
    ASSERT_EQ(Run({option, reference, input}).status, 0);
    for (const testing_support::TargetCase& c : testing_support::TargetCases()) {
      SCOPED_TRACE(option + " onto a " + c.name);
      const fs::path folder = dir_ / (option + " " + c.name);
      fs::create_directory(folder);
      const std::optional<testing_support::MadeTarget> target = c.make(folder);
      if (!target) continue;  // this machine cannot make one here
      const Outcome r = Run({option, target->path, input});
      if (c.written) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (const std::optional<std::string> received = target->received()) {
          EXPECT_EQ(*received, ReadAll(reference));
        }
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qalt-report: Cannot create file " + target->path.string() +
                             ".\nqalt-report: " + target->path.string() + c.cause + "\n");
        EXPECT_EQ(target->received(), std::nullopt);
      }
      EXPECT_EQ(fs::symlink_status(target->path).type(), c.after);
      EXPECT_EQ(testing_support::TemporaryFilesIn(folder), std::vector<std::string>{});
    }
  }
}

// A result with other names is written in place, each output alike: every
// name shows the bytes of a new file, and a note says so.
TEST_F(QaltReportFaults, AResultWithOtherNamesIsWrittenInPlaceWithANote) {
  const fs::path input = Write("matrix.txt", kMatrix);
  for (const std::string option : {"-o", "--heatmap", "--write-matrix"}) {
    SCOPED_TRACE(option);
    const fs::path reference = dir_ / ("reference" + option);
    ASSERT_EQ(Run({option, reference, input}).status, 0);
    const fs::path result = Write("result" + option, "an earlier result\r\n");
    fs::create_hard_link(result, dir_ / ("second" + option));
    fs::create_hard_link(result, dir_ / ("third" + option));
    const Outcome r = Run({option, result, input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "qalt-report: note: " + result.string() +
                         " has 2 other names (hard links): written in place, so that every name shows the "
                         "new bytes, not replaced in one step\n");
    EXPECT_EQ(ReadAll(dir_ / ("second" + option)), ReadAll(reference));
    EXPECT_EQ(ReadAll(dir_ / ("third" + option)), ReadAll(reference));
    EXPECT_EQ(fs::hard_link_count(result), 3u);
  }
  const fs::path single = Write("single.txt", "earlier");
  fs::create_hard_link(single, dir_ / "its other name.txt");
  EXPECT_EQ(
      Run({"-o", single, input}).err,
      "qalt-report: note: " + single.string() +
          " has 1 other name (a hard link): written in place, so that every name shows the new bytes, not "
          "replaced in one step\n");
  EXPECT_EQ(testing_support::TemporaryFilesIn(dir_), std::vector<std::string>{});
}

// Refused before anything is read or written, whichever names come first.
TEST_F(QaltReportFaults, OutputsThatNameTheInputOrEachOther) {
  const fs::path input = Write("matrix.txt", kMatrix);
  const fs::path result = EarlierResult();
  fs::create_symlink(result, dir_ / "link.txt");
  fs::create_hard_link(input, dir_ / "hard.txt");
  const std::string fresh = (dir_ / "fresh.txt").string();
  // clang-format off
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", input, input}, "the input and -o name the same file " + input.string()},
      {{"--heatmap", dir_ / "hard.txt", input}, "the input and --heatmap name the same file " +
                                                    (dir_ / "hard.txt").string()},
      {{"-o", fresh, "--heatmap", fresh, input}, "-o and --heatmap name the same file " + fresh},
      {{"--heatmap", fresh, "--write-matrix", fresh, input}, "--heatmap and --write-matrix name the same file " + fresh},
      {{"--write-matrix", input, input}, "the input and --write-matrix name the same file " + input.string()},
      {{"--heatmap", dir_ / "link.txt", "-o", result, input},
       "-o and --heatmap name the same file " + (dir_ / "link.txt").string()},
      {{"--heatmap", "-", input}, "the report and --heatmap both write to standard output"},
      {{"-o", "-", "--heatmap", "-", input}, "-o and --heatmap both write to standard output"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "qalt-report: " + c.message + ".\n");
  }
  EXPECT_EQ(ReadAll(input), kMatrix);
  EXPECT_EQ(ReadAll(result), kEarlier);
  EXPECT_FALSE(fs::exists(fresh));
}

// The file that standard input reads is the input as much as a named one,
// by whichever name an output reaches it; only a regular file can be lost.
TEST_F(QaltReportFaults, OutputsOverTheFileOnStandardInput) {
  const fs::path input = Write("in.csv", kMatrix);
  fs::create_hard_link(input, dir_ / "hard.csv");
  fs::create_symlink("in.csv", dir_ / "link.csv");
  const auto inputOnStandardInput = [&] {
    const int fd = ::open(input.c_str(), O_RDONLY);
    return fd >= 0 && ::dup2(fd, 0) == 0;
  };
  // clang-format off
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", input, "-"}, "standard input and -o name the same file " + input.string()},
      {{"--heatmap", dir_ / "hard.csv", "-"}, "standard input and --heatmap name the same file " +
                                                  (dir_ / "hard.csv").string()},
      {{"--write-matrix", dir_ / "link.csv", "--data", "-"}, "standard input and --write-matrix name the same file " +
                                                             (dir_ / "link.csv").string()},
      {{"-o", "/dev/stdin", "-"}, "standard input and -o name the same file /dev/stdin"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Outcome r = Run(c.args, inputOnStandardInput);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "qalt-report: " + c.message + ".\n");
  }
  EXPECT_EQ(ReadAll(input), kMatrix);
  const fs::path other = dir_ / "other.txt";
  EXPECT_EQ(Run({"-o", other, "-"}, inputOnStandardInput).status, 0);
}

TEST_F(QaltReportFaults, DashReadsStandardInputAndWritesStandardOutput) {
  const fs::path input = Write("matrix.txt", kMatrix);
  const fs::path saved = dir_ / "saved.txt";
  ASSERT_EQ(Run({"-o", saved, input}).status, 0);
  const auto inputOnStandardInput = [&] {
    const int fd = ::open(input.c_str(), O_RDONLY);
    return fd >= 0 && ::dup2(fd, 0) == 0;
  };
  const Outcome piped = Run({"-o", "-", "-"}, inputOnStandardInput);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, ReadAll(saved)) << "the result file's bytes";
  EXPECT_EQ(Run({"-", "--heatmap", dir_ / "map.svg"}, inputOnStandardInput).out, Run({input}).out);
  EXPECT_NE(ReadAll(dir_ / "map.svg").find("standard input"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

// A reader that has gone ends the run as SIGPIPE does, without a message,
// also for a run started with SIGPIPE ignored.
TEST_F(QaltReportFaults, AClosedPipeOnStandardOutputEndsQuietly) {
  const fs::path input = Write("big.txt", EquicorrelationMatrix(200));
  for (const auto disposition : {SIG_DFL, SIG_IGN}) {
    const Outcome r = Run({"--format", "csv", input}, [&] {
      return ::signal(SIGPIPE, disposition) != SIG_ERR && StandardOutputIntoAClosedPipe();
    });
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

// The diagnosis is the output of --check: lost on a full standard error, it
// fails the run, with no room left for the message.
TEST_F(QaltReportFaults, CheckFindingsOnAFullStandardError) {
  const fs::path input = Write("matrix.txt", kMatrix);
  EXPECT_EQ(Run({"--check", input}, StandardOutputIntoAPipe).status, 0);
  const Outcome r = Run({"--check", input}, [] { return StandardOutputIntoAPipe() && LimitFileSize(20); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.size(), 20u);
}

// SIGINT, SIGTERM or SIGHUP while the heatmap is being written: stopped
// the moment its temporary file appears, then sent the signal, the run ends
// by that signal and leaves neither the temporary file nor a heatmap. A run
// that finished before it could be stopped is tried again.
TEST_F(QaltReportFaults, ASignalWhileWritingLeavesNoFile) {
  const fs::path input = Write("order256.txt", EquicorrelationMatrix(256));
  const fs::path folder = dir_ / "maps";
  fs::create_directory(folder);
  const fs::path heatmap = folder / "map.svg";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    bool caught = false;
    for (int attempt = 0; attempt < 200 && !caught; ++attempt) {
      fs::remove(heatmap);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::signal(signal, SIG_DFL);
        const int out = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::execl(QALT_REPORT_BINARY, QALT_REPORT_BINARY, "--heatmap", heatmap.c_str(), input.c_str(), nullptr);
        ::_exit(127);
      }
      pollfd ready = {watch, POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "no temporary file appeared";
      alignas(inotify_event) char events[4096];
      ASSERT_GT(::read(watch, events, sizeof events), 0);
      ::close(watch);
      ::kill(child, SIGSTOP);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      caught = WIFSTOPPED(status) && !testing_support::TemporaryFilesIn(folder).empty();
      ::kill(child, signal);
      ::kill(child, SIGCONT);
      const int ended = WIFSTOPPED(status) ? testing_support::WaitFor(child) : 128 + WTERMSIG(status);
      EXPECT_EQ(testing_support::TemporaryFilesIn(folder), std::vector<std::string>{});
      if (caught) {
        EXPECT_EQ(ended, 128 + signal);
        EXPECT_FALSE(fs::exists(heatmap));
      }
    }
    EXPECT_TRUE(caught) << "every run finished before it could be stopped";
  }
}

}  // namespace
}  // namespace qalt
