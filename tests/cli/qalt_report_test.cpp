// Runs the built qalt-report and checks its output bytes, messages and exit
// status.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "tests/cli/tool_run.h"
#include "tests/explained_failure.h"
#include "tests/report/worked_example.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(QALT_SOURCE_DIR) + "/Data/example.txt";
const std::string kHarman = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt";
const std::string kDivisionByZero = std::string(QALT_TEST_DATA_DIR) + "/division_by_zero.txt";
const std::string kIdentity = std::string(QALT_TEST_DATA_DIR) + "/identity.txt";

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::string SavedBytes(const std::vector<std::string>& lines) { return EncodeCp1251(Joined(lines, "\r\n")); }

using Result = testing::ToolResult;
using testing::ReadBytes;

// A scratch folder per test, for captured output and result files.
class QaltReport : public testing::ScratchFolder {
 protected:
  // Runs the tool with `args` and the environment changed by `env` (an
  // empty value removes the variable).
  Result Run(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {{"LC_ALL", "C.UTF-8"}}) {
    return RunToolWithEnvironment(QALT_REPORT_BINARY, args, env);
  }

  // The files of the scratch folder other than the captured streams.
  std::vector<std::string> ResultFolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(QaltReport, WorkedExampleOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* separator;
  } cases[] = {
      {{"--separator", ",", kExample}, {{"LC_ALL", "C.UTF-8"}}, ","},
      {{"--separator=.", kExample}, {{"LC_ALL", "ru_RU.UTF-8"}}, "."},  // overrides the locale
      {{kExample}, {{"LC_ALL", "C.UTF-8"}}, "."},
      {{kExample}, {{"LC_ALL", ""}, {"LC_NUMERIC", "ru_RU.UTF-8"}, {"LANG", "C.UTF-8"}}, ","},
      {{kExample}, {{"LC_ALL", "xx_NOWHERE.UTF-8"}}, "."},
      {{"--", kExample}, {{"LC_ALL", "C.UTF-8"}}, "."},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, Joined(testing::WorkedExampleReport(c.separator), "\n")) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST_F(QaltReport, ResultFileHoldsTheSavedBytes) {
  const fs::path out = dir_ / "result.txt";
  WriteFile(out, "an earlier, longer result that must disappear entirely\r\n");
  const Result r = Run({"-o", out, "--separator", ",", kExample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(out), SavedBytes(testing::WorkedExampleReport(",")));
  EXPECT_EQ(ResultFolderEntries(), std::vector<std::string>{"result.txt"});

  const fs::path fresh = dir_ / "fresh.txt";
  EXPECT_EQ(Run({"--output=" + fresh.string(), "--separator", ".", kExample}).status, 0);
  EXPECT_EQ(ReadBytes(fresh), SavedBytes(testing::WorkedExampleReport(".")));
}

TEST_F(QaltReport, APublishedMatrix) {
  const Result r = Run({"--separator", ",", kHarman});
  EXPECT_EQ(r.status, 0);
  const std::string expected =
      " 6  0,103 -0,005  0,027 -0,122  0,492\n"
      " 7 -0,146  0,091 -0,116  0,131  0,491  0,054\n"
      " 8 -0,086  0,248 -0,087 -0,025  0,238  0,177  0,120\n"
      "        1      2      3      4      5      6      7\n"
      "\n"
      "Критерий адекватности выборки Кайзера-Мейера-Олкина (КМО) = 0,845\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

// The lines completed before a failure are written, then the message and
// why.
TEST_F(QaltReport, AComputationFailureKeepsTheLinesBeforeIt) {
  const std::vector<std::string> opening = {"                Таблица частных корреляций", ""};
  // clang-format off
  const struct {
    std::string file;
    std::vector<std::string> lines;
    const char* err;
  } cases[] = {
      {kDivisionByZero, {opening[0], "", "        1      2", " 2  1,061"},
       "qalt-report: Floating point division by zero.\n"},
      {kIdentity, {opening[0], "", "        1", " 2  0,000", "        1", ""},
       "qalt-report: Invalid floating point operation.\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Result r = Run({"--separator", ",", c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, Joined(c.lines, "\n")) << c.file;
    EXPECT_TRUE(testing_support::IsExplainedFailure(r.err, c.err)) << c.file;

    const fs::path out = dir_ / "partial.txt";
    const Result saved = Run({"--separator", ",", "-o", out, c.file});
    EXPECT_EQ(saved.status, 1) << c.file;
    EXPECT_EQ(saved.out, "") << c.file;
    EXPECT_EQ(saved.err, r.err) << c.file;
    EXPECT_EQ(ReadBytes(out), SavedBytes(c.lines)) << c.file;
  }
}

TEST_F(QaltReport, AFileThatDoesNotReadWritesNothing) {
  const fs::path out = dir_ / "kept.txt";
  WriteFile(out, "kept\r\n");
  const std::string missing = (dir_ / "missing.txt").string();
  const Result r = Run({missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qalt-report: File not found.\n");

  const Result saved = Run({"-o", out, missing});
  EXPECT_EQ(saved.status, 1);
  EXPECT_EQ(saved.err, "qalt-report: File not found.\n");
  EXPECT_EQ(ReadBytes(out), "kept\r\n");
  EXPECT_EQ(ResultFolderEntries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(QaltReport, OutputThatCannotBeWritten) {
  const std::string noFolder = (dir_ / "no-such-folder" / "r.txt").string();
  const Result r = Run({"-o", noFolder, kExample});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qalt-report: Cannot create file " + noFolder + ".\n");

  const std::string folder = dir_.string();
  EXPECT_EQ(Run({"-o", folder, kExample}).err, "qalt-report: Cannot create file " + folder + ".\n");
  EXPECT_TRUE(ResultFolderEntries().empty());

  if (access("/dev/full", W_OK) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      const int full = open("/dev/full", O_WRONLY);
      const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(full, 1);
      dup2(err, 2);
      execl(QALT_REPORT_BINARY, QALT_REPORT_BINARY, kExample.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(dir_ / "stderr"), "qalt-report: Stream write error.\n");
  }
}

TEST_F(QaltReport, BadUsage) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{}, "qalt-report: no input file."},
      // '"' comes before '.': no full stop
      {{"--separator", ";", kExample}, "qalt-report: --separator takes \".\" or \",\", not \";\""},
      {{"--separator"}, "qalt-report: --separator needs a value."},
      {{"-o"}, "qalt-report: -o needs a value."},
      {{"--frobnicate", kExample}, "qalt-report: unknown option --frobnicate."},
      {{"--help=yes"}, "qalt-report: --help takes no value."},
      {{kExample, kExample}, "qalt-report: one input file only, not also " + kExample + "."},
  };
  const std::string usage =
      "Usage: qalt-report [--separator SEP] [-o OUT] FILE\n"
      "Try 'qalt-report --help' for more information.\n";
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.problem;
    EXPECT_EQ(r.out, "") << c.problem;
    EXPECT_EQ(r.err, c.problem + "\n" + usage);
  }
}

// The precise module beside the program is loaded only for what needs it: a
// copy of the program alone in a folder reports a sound matrix as usual (the
// certificates of csv and json need no module either), and says which file
// is missing where it would need it.
TEST_F(QaltReport, WithoutItsPreciseModule) {
  const fs::path alone = dir_ / "alone";
  fs::create_directories(alone);
  const fs::path program = alone / "qalt-report";
  fs::copy_file(QALT_REPORT_BINARY, program);
  const Result usual = Run({kExample});
  const Result sound = RunToolWithEnvironment(program, {kExample}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.out, usual.out);
  EXPECT_EQ(sound.err, "");
  for (const std::string format : {"csv", "json"}) {
    const std::vector<std::string> args{"--format", format, kExample};
    const Result certified = RunToolWithEnvironment(program, args, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(certified.status, 0) << format;
    EXPECT_EQ(certified.out, Run(args).out) << format;
    EXPECT_EQ(certified.err, "") << format;
  }

  const std::string missing = (alone / "qalt_precise.so").string();
  const Result exact = RunToolWithEnvironment(program, {"--exact", kExample}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(exact.status, 1);
  const std::string message = "qalt-report: Cannot load the module " + missing + ".\n";
  EXPECT_EQ(exact.err.rfind(message, 0), 0u) << exact.err;
  EXPECT_NE(exact.err.find("No such file or directory", message.size()), std::string::npos) << exact.err;
}

// With --exact, csv's and json's doubles are the exact results' nearest
// ones (the worked example's, checked against rational arithmetic), each
// with half the gap to the next double away from zero, in any locale.
TEST_F(QaltReport, ExactDataAreTheNearestDoubles) {
  const std::string csv =
      "row,column,row_name,column_name,r,partial,error_bound,certain\n"
      "2,1,2,1,0.6,0.5892556509887896,5.551115123125783e-17,true\n"
      "3,1,3,1,0.2,-0.1443375672974064,1.3877787807814457e-17,true\n"
      "3,2,3,2,0.5,0.4847948449258373,2.7755575615628914e-17,true\n";
  for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
    const Result data = Run({"--format", "csv", "--exact", kExample}, {{"LC_ALL", locale}});
    EXPECT_EQ(data.status, 0) << locale;
    EXPECT_EQ(data.out, csv) << locale;
    const Result json = Run({"--format", "json", "--engine", "exact", kExample}, {{"LC_ALL", locale}});
    EXPECT_EQ(json.status, 0) << locale;
    EXPECT_NE(json.out.find("\"partial\": 0.5892556509887896, \"error_bound\": 5.551115123125783e-17,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(
        json.out.find("  \"kmo\": 0.5187212081327284,\n  \"kmo_error_bound\": 5.551115123125783e-17,\n"),
        std::string::npos)
        << json.out;
  }
}

TEST_F(QaltReport, HelpAndVersion) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: qalt-report [--separator SEP] [-o OUT] FILE\n", 0), 0u);
  EXPECT_NE(help.out.find("--separator SEP"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Run({"-h"}).out, help.out);

  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qalt-report 1.01\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace qalt
