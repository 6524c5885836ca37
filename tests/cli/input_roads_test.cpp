// qalt-report reading its input by every road a shell offers: a regular
// file, standard input from it, a FIFO, a process substitution's /dev/fd
// path, standard input and /dev/stdin over a pipe, a character device. Whatever the road, the tool's streams
// and exit status are those it gives for the regular file. And a terminal:
// input typed at it, the report and the progress line written onto it.

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/tool_run.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A character device of one's choosing carries nothing: /dev/null stands
// for one with the empty inputs.
enum class Road { File, RedirectedFile, Fifo, DescriptorPath, StandardInput, DevStdin, CharacterDevice };

const char* NameOf(Road road) {
  switch (road) {
    case Road::File: return "a regular file";
    case Road::RedirectedFile: return "standard input from a regular file";
    case Road::Fifo: return "a FIFO";
    case Road::DescriptorPath: return "a /dev/fd path over a pipe";
    case Road::StandardInput: return "standard input from a pipe";
    case Road::DevStdin: return "/dev/stdin over a pipe";
    case Road::CharacterDevice: return "/dev/null";
  }
  return "";
}

constexpr int kSubstitutedFd = 5;  // as a shell hands <(...) to a command

std::string Bytes(const std::string& path) { return testing::ReadBytes(path); }

// Cases enough that the data outgrow the looks' buffer and the readers' own.
std::string LongData() {
  std::string text = "u,v,w\n";
  for (long long i = 0; i < 120000; ++i) {
    text += std::to_string(i % 97) + "," + std::to_string((i * 7) % 31) + ".5," +
            std::to_string((i * i) % 13) + "\n";
  }
  return text;
}

// `ascii` as a spreadsheet's "Unicode text": UTF-16LE after its mark.
std::string Utf16Le(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

struct Input {
  const char* what;
  std::vector<std::string> options;  // before the input's name, which comes last
  std::string bytes;
  bool succeeds;
};

std::vector<Input> Inputs() {
  const std::string data = std::string(QALT_SOURCE_DIR) + "/Data/";
  return {
      {"a matrix file, guessed", {}, Bytes(data + "example.txt"), true},
      {"a matrix file, named", {"--input-format", "qalt"}, Bytes(data + "example.txt"), true},
      {"a matrix file whose first line splits at tabs",
       {},
       "3\t\t\n1\t0.6\t0.2\n0.6\t1\t0.5\n0.2\t0.5\t1\n",
       true},
      {"a table, guessed", {}, Bytes(data + "harman_physical8.csv"), true},
      {"a table as CSV", {"--format", "csv"}, Bytes(data + "harman_physical8.csv"), true},
      {"a headerless table, guessed", {}, "1,0.6,0.2\n0.6,1,0.5\n0.2,0.5,1\n", true},
      {"raw data", {"--data"}, "x,y,z\n1,2,3\n2,2,1\n3,5,4\n4,4,2\n5,6,6\n6,6,4\n", true},
      {"raw data, pairwise",
       {"--pairwise", "--data"},
       "x,y,z\n1,2,3\n2,2,1\n3,5,NA\n4,4,2\n5,6,6\n6,6,4\n",
       true},
      {"long raw data", {"--data"}, LongData(), true},
      {"raw data in UTF-16",
       {"--data"},
       Utf16Le("x\ty\tz\r\n1\t2\t3\r\n2\t2\t1\r\n3\t5\t4\r\n4\t4\t2\r\n"),
       true},
      {"a table in UTF-16, guessed", {}, Utf16Le("\ta\tb\r\na\t1\t0.5\r\nb\t0.5\t1\r\n"), true},
      {"a matrix file in UTF-16", {}, Utf16Le(Bytes(data + "example.txt")), false},
      {"raw data with a cell that is not a number", {"--data"}, "x,y\n1,2\n3,a\n4,5\n", false},
      {"empty raw data", {"--data"}, "", false},
      {"an empty input, guessed", {}, "", false},
  };
}

// Writes all of `bytes` to `fd` and closes it; a reader that has gone
// ends the writing.
void WriteAndClose(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

// Opens a FIFO for writing once a reader has it open, giving up after a
// while (a tool that failed before it opened its input); -1 then.
int OpenFifoForWriting(const std::string& path) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

// The tool's exit status; a tool that waits for input that never comes is
// killed after a minute, which fails the comparisons instead of the run.
int WaitOrKill(pid_t pid) {
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 60s; waitpid(pid, &status, WNOHANG) == 0;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InputRoads : public testing::ScratchFolder {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  // The tool on `input` by `road`; a FIFO's writer comes after
  // `writerDelay`.
  testing::ToolResult RunOver(Road road, const Input& input, std::chrono::milliseconds writerDelay = 0ms) {
    std::vector<std::string> args = input.options;
    if (road == Road::File) {
      const fs::path path = dir_ / "input";
      std::ofstream(path, std::ios::binary) << input.bytes;
      args.push_back(path.string());
      return Spawn(args, {});
    }
    if (road == Road::RedirectedFile) {
      const fs::path path = dir_ / "input";
      std::ofstream(path, std::ios::binary) << input.bytes;
      args.push_back("-");
      return Spawn(args, Pipe{::open(path.c_str(), O_RDONLY | O_CLOEXEC), -1, STDIN_FILENO, nullptr});
    }
    if (road == Road::CharacterDevice) {
      args.push_back("/dev/null");
      return Spawn(args, {});
    }
    if (road == Road::Fifo) {
      const std::string path = (dir_ / "fifo").string();
      ::unlink(path.c_str());
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      args.push_back(path);
      std::thread writer([&] {
        std::this_thread::sleep_for(writerDelay);
        const int fd = OpenFifoForWriting(path);
        if (fd >= 0) WriteAndClose(fd, input.bytes);
      });
      testing::ToolResult result = Spawn(args, {});
      writer.join();
      return result;
    }
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int into = road == Road::DescriptorPath ? kSubstitutedFd : STDIN_FILENO;
    switch (road) {
      case Road::DescriptorPath: args.push_back("/dev/fd/" + std::to_string(kSubstitutedFd)); break;
      case Road::StandardInput: args.push_back("-"); break;
      default: args.push_back("/dev/stdin"); break;
    }
    return Spawn(args, Pipe{ends[0], ends[1], into, &input.bytes});
  }

 protected:
  // A pipe whose read end the tool gets as `into`, and what is written into
  // it; or a file opened for reading, with nothing to write.
  struct Pipe {
    int readEnd = -1, writeEnd = -1, into = -1;
    const std::string* bytes = nullptr;
  };

  // Runs qalt-report with `args` in this process's environment; standard
  // output and error go through files in the folder.
  testing::ToolResult Spawn(std::vector<std::string> args, Pipe pipe) {
    args.insert(args.begin(), QALT_REPORT_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (pipe.readEnd >= 0) posix_spawn_file_actions_adddup2(&actions, pipe.readEnd, pipe.into);
    testing::ToolResult result;
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Only the tool holds the read end now: its end ends the writing.
    if (pipe.readEnd >= 0) ::close(pipe.readEnd);
    std::thread writer;
    if (pipe.writeEnd >= 0) writer = std::thread([&] { WriteAndClose(pipe.writeEnd, *pipe.bytes); });
    if (spawned) result.status = WaitOrKill(pid);
    if (writer.joinable()) writer.join();
    result.out = testing::ReadBytes(outPath);
    result.err = testing::ReadBytes(errPath);
    return result;
  }
};

TEST_F(InputRoads, EveryRoadGivesWhatTheRegularFileGives) {
  for (const Input& input : Inputs()) {
    const testing::ToolResult fromFile = RunOver(Road::File, input);
    EXPECT_EQ(fromFile.status == 0, input.succeeds) << input.what << ": " << fromFile.err;
    EXPECT_FALSE((input.succeeds ? fromFile.out : fromFile.err).empty()) << input.what;
    for (Road road : {Road::RedirectedFile, Road::Fifo, Road::DescriptorPath, Road::StandardInput,
                      Road::DevStdin, Road::CharacterDevice}) {
      if (road == Road::CharacterDevice && !input.bytes.empty()) continue;
      const testing::ToolResult got = RunOver(road, input);
      EXPECT_EQ(got.status, fromFile.status) << input.what << " from " << NameOf(road) << ": " << got.err;
      EXPECT_EQ(got.out, fromFile.out) << input.what << " from " << NameOf(road);
      EXPECT_EQ(got.err, fromFile.err) << input.what << " from " << NameOf(road);
    }
  }
}

// A co-process that waits for the answer before it closes its end: a
// matrix file is whole once its rows are read.
TEST_F(InputRoads, AMatrixFileIsAnsweredBeforeItsWriterCloses) {
  for (const Input& input : Inputs()) {
    if (std::string_view(input.what).find("a matrix file, ") != 0) continue;
    const testing::ToolResult fromFile = RunOver(Road::File, input);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], input.bytes.data(), input.bytes.size()),
              static_cast<ssize_t>(input.bytes.size()));
    std::vector<std::string> args = input.options;
    args.push_back("-");
    const testing::ToolResult held = Spawn(args, Pipe{ends[0], -1, STDIN_FILENO, nullptr});
    ::close(ends[1]);
    EXPECT_EQ(held.status, 0) << input.what << ": " << held.err;
    EXPECT_EQ(held.out, fromFile.out) << input.what;
  }
}

TEST_F(InputRoads, AFifoWaitsForAWriterThatComesLate) {
  for (const Input& input : Inputs()) {
    if (input.options != std::vector<std::string>{"--data"} || !input.succeeds) continue;
    const testing::ToolResult fromFile = RunOver(Road::File, input);
    const testing::ToolResult late = RunOver(Road::Fifo, input, 500ms);
    EXPECT_EQ(late.status, 0) << input.what << ": " << late.err;
    EXPECT_EQ(late.out, fromFile.out) << input.what;
  }
}

// A pseudo-terminal that the tool has for its controlling terminal, on the
// standard streams a run names; the others go to files in the folder (or
// come from /dev/null).
// The calling process, and what it runs, on the first two processors it may use.
void KeepTwoProcessors() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &two);
    ++kept;
  }
  ::sched_setaffinity(0, sizeof two, &two);
}

class TerminalRoads : public InputRoads {
 protected:
  struct Streams {
    bool in = false, out = false, err = false;
    // On two processors at most, so that a long run takes its seconds on a
    // machine of many.
    bool twoProcessors = false;
  };
  struct TerminalResult {
    testing::ToolResult tool;  // out and err: what the files received
    std::string terminal;      // what the terminal showed, echo included
  };

  // Runs the tool with `args`; `typed` is typed at the terminal, line by
  // line as a user would, then Ctrl-D. The terminal's output is left as
  // the tool writes it (no CR before each LF), so that its bytes compare.
  TerminalResult Run(std::vector<std::string> args, Streams on, const std::string& typed = "") {
    args.insert(args.begin(), QALT_REPORT_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    TerminalResult result;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return result;
    }
    termios settings{};
    ::tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &settings);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(on.in ? slave : null, 0);
      ::dup2(on.out ? slave : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(on.err ? slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::unsetenv("CI");
      ::setenv("LC_ALL", "C.UTF-8", 1);  // as RunTool runs the tool
      if (on.twoProcessors) KeepTwoProcessors();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(slave);
    std::thread typist;
    if (on.in) {
      typist = std::thread([&] {
        // Canonical input takes lines of up to 4095 bytes; each one's bytes
        // go in as they would from the keyboard.
        for (std::size_t begin = 0; begin < typed.size();) {
          const std::size_t end = std::min(typed.find('\n', begin), typed.size() - 1) + 1;
          const std::string line = typed.substr(begin, end - begin);
          if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
          begin = end;
        }
        const char endOfFile = static_cast<char>(settings.c_cc[VEOF]);
        [[maybe_unused]] const ssize_t wrote = ::write(master, &endOfFile, 1);
      });
    }
    // The terminal's output ends (EIO) once the tool has closed its side.
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) result.terminal.append(buffer, n);
    result.tool.status = WaitOrKill(pid);
    if (typist.joinable()) typist.join();
    ::close(master);
    if (!on.out) result.tool.out = testing::ReadBytes(outPath);
    if (!on.err) result.tool.err = testing::ReadBytes(errPath);
    return result;
  }

  // The tool's run on `bytes` from a regular file.
  testing::ToolResult FromFile(std::vector<std::string> options, const std::string& bytes) {
    const fs::path path = dir_ / "input";
    std::ofstream(path, std::ios::binary) << bytes;
    options.push_back(path.string());
    return RunTool(QALT_REPORT_BINARY, options);
  }
};

// Typed lines end in LF (the terminal turns Enter's CR into one) and reach
// the tool as a file's would.
TEST_F(TerminalRoads, InputTypedAtATerminalReadsAsAFile) {
  const std::string matrix = "3\n1 0.6 0.2\n0.6 1 0.5\n0.2 0.5 1\n";
  const std::string table = ",a,b,c\na,1,0.6,0.2\nb,0.6,1,0.5\nc,0.2,0.5,1\n";
  const std::string data = "x,y,z\n1,2,3\n2,2,1\n3,5,4\n4,4,2\n5,6,6\n6,6,4\n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string bytes;
  } cases[] = {
      {"a matrix file", {}, matrix},
      {"a table as JSON", {"--format", "json"}, table},
      {"raw data", {"--data"}, data},
      {"raw data, pairwise", {"--pairwise", "--data"}, "x,y,z\n1,2,3\n2,,1\n3,5,4\n4,4,\n5,6,6\n6,6,4\n"},
      {"raw data that fail", {"--data"}, "x,y\n1,2\n3,a\n"},
  };
  for (const auto& c : cases) {
    const testing::ToolResult fromFile = FromFile(c.options, c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back("-");
    const TerminalResult typed = Run(args, {.in = true}, c.bytes);
    EXPECT_EQ(typed.tool.status, fromFile.status) << c.what << ": " << typed.tool.err;
    EXPECT_EQ(typed.tool.out, fromFile.out) << c.what;
    EXPECT_EQ(typed.tool.err, fromFile.err) << c.what;
    // The terminal echoes what was typed, and nothing else comes onto it.
    EXPECT_EQ(typed.terminal.find("qalt-report"), std::string::npos) << c.what << ": " << typed.terminal;
  }
}

// The report written onto a terminal, as standard output and as -o naming
// the terminal (written into, never replaced), has the bytes it has in a
// file; the messages on the same terminal come after it.
TEST_F(TerminalRoads, OutputOntoATerminalIsTheFilesBytes) {
  const std::string table = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.csv";
  const testing::ToolResult toFile = RunTool(QALT_REPORT_BINARY, {table});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const TerminalResult shown = Run({table}, {.out = true, .err = true});
  EXPECT_EQ(shown.tool.status, 0);
  EXPECT_EQ(shown.terminal, toFile.out + toFile.err);

  const fs::path saved = dir_ / "saved.txt";
  ASSERT_EQ(RunTool(QALT_REPORT_BINARY, {"-o", saved.string(), table}).status, 0);
  const TerminalResult named = Run({"-o", "/dev/tty", table}, {});
  EXPECT_EQ(named.tool.status, 0) << named.tool.err;
  EXPECT_EQ(named.terminal, testing::ReadBytes(saved));
}

// Standard error on the terminal shows the progress line of a long run and
// clears it before the report, on the same terminal, begins; the report is
// the file's, whole and after it.
TEST_F(TerminalRoads, TheProgressLineIsClearedBeforeTheReport) {
  const fs::path matrix = dir_ / "m.txt";
  {
    std::ofstream out(matrix, std::ios::binary);
    constexpr int kOrder = 200;  // 0.5^|i-j|: seconds of the reference method
    out << kOrder << "\n";
    char cell[16];
    for (int i = 0; i < kOrder; ++i) {
      for (int j = 0; j < kOrder; ++j) {
        const int distance = i > j ? i - j : j - i;
        std::snprintf(cell, sizeof cell, "0.%06ld", distance < 20 ? (1000000L >> distance) : 0L);
        out << (j ? " " : "") << (distance == 0 ? "1" : cell);
      }
      out << "\n";
    }
  }
  const testing::ToolResult toFile = RunTool(QALT_REPORT_BINARY, {"--engine", "reference", matrix.string()});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const TerminalResult shown =
      Run({"--engine", "reference", matrix.string()}, {.out = true, .err = true, .twoProcessors = true});
  EXPECT_EQ(shown.tool.status, 0);
  const std::string& t = shown.terminal;
  ASSERT_GE(t.size(), toFile.out.size());
  const std::size_t reportAt = t.size() - toFile.out.size();
  EXPECT_EQ(t.substr(reportAt), toFile.out);
  const std::string line = t.substr(0, reportAt);
  EXPECT_EQ(line.rfind("\rqalt-report: ", 0), 0u) << line;
  EXPECT_NE(line.find(" of 19900 pairs ("), std::string::npos) << line;
  // Blanked and the cursor back at the line's start: "\r", spaces, "\r".
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.back(), '\r');
  const std::size_t blankFrom = line.rfind('\r', line.size() - 2);
  ASSERT_NE(blankFrom, std::string::npos);
  const std::string blank = line.substr(blankFrom + 1, line.size() - blankFrom - 2);
  EXPECT_EQ(blank, std::string(blank.size(), ' '));
  EXPECT_GE(blank.size(), std::string("qalt-report: 0 of 19900 pairs (0%)").size());
}

}  // namespace
}  // namespace qalt
