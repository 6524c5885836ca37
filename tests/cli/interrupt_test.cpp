// qalt-report stopped in the middle of the reference method by SIGINT or
// SIGTERM, and its progress line on a terminal.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/tool_run.h"

namespace qalt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// rho^|i-j|: well conditioned; the reference method takes seconds at order 200.
void WriteMatrixFile(const std::filesystem::path& path, int order) {
  std::ofstream out(path, std::ios::binary);
  out << order << "\r\n";
  char cell[32];
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) {
      std::snprintf(cell, sizeof cell, "%s0.%06d", j ? " " : "",
                    static_cast<int>(std::lround(std::pow(0.5, std::abs(i - j)) * 1e6)) % 1000000);
      out << (i == j ? (j ? " 1.000000" : "1.000000") : cell);
    }
    out << "\r\n";
  }
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

class Interrupt : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    WriteMatrixFile(dir_ / "m.txt", 200);
  }
  std::vector<std::string> ReferenceRun(const std::string& output) {
    return {QALT_REPORT_BINARY,       "--engine", "reference", "-o", (dir_ / output).string(),
            (dir_ / "m.txt").string()};
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(Interrupt, SignalStopsTheReferenceMethodAtOnceAndLeavesNoFile) {
  const struct {
    int signal;
    const char* format;
    const char* output;
  } cases[] = {
      {SIGINT, "text", "out.txt"},
      {SIGTERM, "text", "out.txt"},
      {SIGINT, "json", "out.json"},
      {SIGTERM, "csv", "out.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << ", " << c.format);
    std::vector<std::string> args = ReferenceRun(c.output);
    args.insert(args.begin() + 1, {"--format", c.format});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(args[0].c_str(), Argv(args).data());
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended before the signal";
    const Clock::time_point sent = Clock::now();
    kill(pid, c.signal);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::printf("%s: ended %lld ms after the signal\n", strsignal(c.signal),
                static_cast<long long>(stopTime.count()));
    // Ended by the signal itself, which a shell reports as 128 + its number:
    // 130 for SIGINT, 143 for SIGTERM.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_LT(stopTime, std::chrono::seconds(2));  // a hang guard; the time is printed above
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"m.txt"});
  }
}

// Runs the tool with standard error on a terminal of its own; what the
// terminal received, once the tool has ended (or been ended by SIGTERM
// after `stopAfter`, when given).
std::string StandardErrorOnATerminal(std::vector<std::string> args, bool ci,
                                     std::chrono::milliseconds stopAfter = {}) {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (ci) setenv("CI", "true", 1);
    else unsetenv("CI");
    execv(args[0].c_str(), Argv(args).data());
    _exit(127);
  }
  std::thread stopper;
  if (stopAfter.count() > 0) {
    stopper = std::thread([pid, stopAfter] {
      std::this_thread::sleep_for(stopAfter);
      kill(pid, SIGTERM);
    });
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  waitpid(pid, nullptr, 0);
  if (stopper.joinable()) stopper.join();
  close(terminal);
  return seen;
}

TEST_F(Interrupt, ProgressLineOnlyOnATerminalAndNotUnderCi) {
  const std::string shown = StandardErrorOnATerminal(ReferenceRun("out.txt"), false);
  EXPECT_NE(shown.find(" of 19900 pairs ("), std::string::npos) << shown;
  // Cleared at the end: the last thing written leaves the line empty.
  EXPECT_EQ(shown.back(), '\r');
  // Under CI nothing, even past the second after which a terminal shows it.
  EXPECT_EQ(StandardErrorOnATerminal(ReferenceRun("out.txt"), true, std::chrono::milliseconds(1500)), "");
  // Not a terminal: nothing.
  std::vector<std::string> args = ReferenceRun("out.txt");
  args.erase(args.begin());
  EXPECT_EQ(RunToolWithEnvironment(QALT_REPORT_BINARY, args, {{"CI", ""}}).err, "");
  // Work of well under a second shows nothing either.
  WriteMatrixFile(dir_ / "small.txt", 20);
  EXPECT_EQ(StandardErrorOnATerminal({QALT_REPORT_BINARY, "--engine", "reference", "-o",
                                      (dir_ / "small-out.txt").string(), (dir_ / "small.txt").string()},
                                     false),
            "");
}

}  // namespace
}  // namespace qalt::testing
