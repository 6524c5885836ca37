#pragma once
// Runs the built qalt-report in a scratch folder and captures its streams.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace qalt::testing {

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qalt-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `binary` with `args` in this process's environment, LC_ALL set to
  // `locale`; standard output and error go through files in the folder.
  ToolResult RunTool(const std::string& binary, std::vector<std::string> args,
                     const std::string& locale = "C.UTF-8") {
    return RunToolWithEnvironment(binary, std::move(args), {{"LC_ALL", locale}});
  }

  // The same with the environment changed by `changes`: each variable named
  // there is set to its value, or removed when the value is empty.
  ToolResult RunToolWithEnvironment(const std::string& binary, std::vector<std::string> args,
                                    const std::map<std::string, std::string>& changes) {
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!changes.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
      if (!value.empty()) envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!standardInput_.empty()) {
      posix_spawn_file_actions_addopen(&actions, 0, standardInput_.c_str(), O_RDONLY, 0);
    }
    ToolResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
  }

  std::filesystem::path dir_;
  // The file the tool reads as standard input; none when empty.
  std::filesystem::path standardInput_;
};

}  // namespace qalt::testing
