// Runs the built qalt-report and checks its output bytes, messages and exit
// status.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "tests/cli/tool_run.h"
#include "tests/explained_failure.h"
#include "tests/report/worked_example.h"
#include "tests/stats/engine_matrices.h"

namespace qalt {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(QALT_SOURCE_DIR) + "/Data/example.txt";
const std::string kHarman = std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt";
const std::string kDivisionByZero = std::string(QALT_TEST_DATA_DIR) + "/division_by_zero.txt";
// The correlations are 0 here, so the table can be printed but KMO becomes 0 / 0.
const std::string kIdentity = std::string(QALT_TEST_DATA_DIR) + "/identity.txt";

// Binary mode keeps CR LF as given, and the temporary stream closes the file before the function
// returns.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The end mark follows the last line as well, so an empty list gives an empty text and not a lone
// line end.
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The saved form of a text report: CP1251 with CR LF, whereas standard output carries the same
// lines in UTF-8 with a bare LF. The Cyrillic title and KMO line therefore differ in bytes between
// the two.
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
    // A caller that passes its own map replaces the default entirely, so LC_ALL is then no longer
    // set to C.UTF-8 unless the map says so.
    return RunToolWithEnvironment(QALT_REPORT_BINARY, args, env);
  }

  // The files of the scratch folder other than the captured streams.
  std::vector<std::string> ResultFolderEntries() const {
    // The captured streams lie in the same folder as the results, so they are left out by name; a
    // result file must not be called "stdout" or "stderr".
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    // directory_iterator gives no particular order, so the names are sorted to make comparisons
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(QaltReport, WorkedExampleOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    // The rows follow the order of precedence: --separator wins over the locale, and with LC_ALL
    // removed LC_NUMERIC wins over LANG. A locale that does not exist falls back to the full stop.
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
  // An old text longer than a truncated write could hide is put there first: bytes left over from
  // it would show up in the comparison below.
  WriteFile(out, "an earlier, longer result that must disappear entirely\r\n");
  const Result r = Run({"-o", out, "--separator", ",", kExample});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(out), SavedBytes(testing::WorkedExampleReport(",")));
  // The single entry shows that no temporary file stays behind beside the result.
  EXPECT_EQ(ResultFolderEntries(), std::vector<std::string>{"result.txt"});

  const fs::path fresh = dir_ / "fresh.txt";
  // The long form with "=" is tried on a file that does not exist yet.
  EXPECT_EQ(Run({"--output=" + fresh.string(), "--separator", ".", kExample}).status, 0);
  EXPECT_EQ(ReadBytes(fresh), SavedBytes(testing::WorkedExampleReport(".")));
}

TEST_F(QaltReport, APublishedMatrix) {
  const Result r = Run({"--separator", ",", kHarman});
  EXPECT_EQ(r.status, 0);
  // The end of the table for eight variables: row 8 has seven values, and the column numbers are
  // repeated below it. A row number takes two characters and each value seven, which keeps the
  // minus signs and the footer aligned.
  const std::string expected =
      " 6  0,103 -0,005  0,027 -0,122  0,492\n"
      " 7 -0,146  0,091 -0,116  0,131  0,491  0,054\n"
      " 8 -0,086  0,248 -0,087 -0,025  0,238  0,177  0,120\n"
      "        1      2      3      4      5      6      7\n"
      "\n"
      "Критерий адекватности выборки Кайзера-Мейера-Олкина (КМО) = 0,845\n";
  // A search instead of a full comparison, so the first rows of the table are not checked here;
  // the whole report is printed if the search fails.
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

// The lines completed before a failure are written, then the message and
// why.
TEST_F(QaltReport, AComputationFailureKeepsTheLinesBeforeIt) {
  const std::vector<std::string> opening = {"                Таблица частных корреляций", ""};
  // clang-format off
  const struct {
    std::string file;
    // In the first case one pair is finished, 1.06066 shown as 1,061, and the next one stops the
    // run. In the second the table is complete down to its footer and the blank line, and the
    // failure comes only with the KMO quotient 0 / 0.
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

    // Both cases use the same name, so the second also has to replace the first one's partial
    // result.
    const fs::path out = dir_ / "partial.txt";
    const Result saved = Run({"--separator", ",", "-o", out, c.file});
    EXPECT_EQ(saved.status, 1) << c.file;
    EXPECT_EQ(saved.out, "") << c.file;
    // The explanation must not depend on where the report goes.
    EXPECT_EQ(saved.err, r.err) << c.file;
    EXPECT_EQ(ReadBytes(out), SavedBytes(c.lines)) << c.file;
  }
}

// The KMO quotient of two zero sums fails every format as it fails the
// report: exit status 1 and the message on standard error, under either
// separator, with the output written as far as it goes (JSON's error and the
// summary's line included), also into -o.
TEST_F(QaltReport, EveryFormatFailsWithTheKmoQuotient) {
  const std::string empty = (dir_ / "empty.txt").string(), single = (dir_ / "single.txt").string();
  WriteFile(empty, "");
  WriteFile(single, "1\r\n1\r\n");
  const std::string message = "qalt-report: Invalid floating point operation.\n";
  const std::string jsonError = "\"error\": {\"message\": \"Invalid floating point operation\"";
  const std::string summaryLine = "КМО не вычислен: Invalid floating point operation.";
  const std::string csvHeader = "row,column,row_name,column_name,r,partial,error_bound,certain\n";
  const std::string antiImageHeader = "row,column,row_name,column_name,correlation,covariance\n";
  // clang-format off
  const struct {
    std::string file;
    std::string format;
    std::string inOutput;  // a piece of what is written
    std::string lastLine;  // after the explanation: a second failure of the format
  } cases[] = {
      {kIdentity, "text", "        1\n\n", ""},
      {kIdentity, "json", jsonError, ""},
      {kIdentity, "csv", csvHeader + "2,1,2,1,0,0,", ""},
      {kIdentity, "summary", summaryLine, ""},
      {kIdentity, "anti-image-csv", antiImageHeader + "1,1,1,1,0,1\n", ""},
      {empty, "text", "  \n  \n\n", ""},
      {empty, "json", jsonError, ""},
      {empty, "csv", csvHeader, ""},
      {empty, "summary", summaryLine, ""},
      {empty, "anti-image-csv", "",
       "qalt-report: Cannot compute the anti-image matrices: the matrix has no variables.\n"},
      {single, "text", "  \n  \n\n", ""},
      {single, "json", jsonError, ""},
      {single, "csv", csvHeader, ""},
      {single, "summary", summaryLine, ""},
      {single, "anti-image-csv", antiImageHeader + "1,1,1,1,0,1\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const std::string locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
      SCOPED_TRACE(c.file + ", " + c.format + ", " + locale);
      const Result r = Run({"--format", c.format, c.file}, {{"LC_ALL", locale}});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find(c.inOutput), std::string::npos) << r.out;
      ASSERT_GE(r.err.size(), c.lastLine.size());
      const std::size_t explained = r.err.size() - c.lastLine.size();
      EXPECT_EQ(r.err.substr(explained), c.lastLine);
      EXPECT_TRUE(testing_support::IsExplainedFailure(r.err.substr(0, explained), message));

      const fs::path out = dir_ / ("out." + c.format);
      fs::remove(out);
      const Result saved = Run({"--format", c.format, "-o", out, c.file}, {{"LC_ALL", locale}});
      EXPECT_EQ(saved.status, 1);
      EXPECT_EQ(saved.err, r.err);
      if (c.format != "text") {
        EXPECT_EQ(fs::exists(out) ? ReadBytes(out) : "", r.out);
      }
    }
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

  // The input is read before the output file is touched; otherwise a mistyped input name would
  // cost the user the earlier result.
  const Result saved = Run({"-o", out, missing});
  EXPECT_EQ(saved.status, 1);
  EXPECT_EQ(saved.err, "qalt-report: File not found.\n");
  EXPECT_EQ(ReadBytes(out), "kept\r\n");
  EXPECT_EQ(ResultFolderEntries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(QaltReport, OutputThatCannotBeWritten) {
  const std::string noFolder = (dir_ / "no-such-folder" / "r.txt").string();
  // When the file given to -o cannot be created, the report is not sent to standard output
  // instead.
  const Result r = Run({"-o", noFolder, kExample});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qalt-report: Cannot create file " + noFolder + ".\n");

  const std::string folder = dir_.string();
  // An existing folder given as the output file has to fail with the same message, and the next
  // line checks that nothing was created inside it.
  EXPECT_EQ(Run({"-o", folder, kExample}).err, "qalt-report: Cannot create file " + folder + ".\n");
  EXPECT_TRUE(ResultFolderEntries().empty());

  // On Linux /dev/full can be opened for writing, but writes to it fail as if the disk were full.
  // Systems without it skip this part.
  if (access("/dev/full", W_OK) == 0) {
    // The fixture's Run captures standard output in a file, so the child is set up by hand here to
    // have the device there instead.
    pid_t pid = fork();
    if (pid == 0) {
      const int full = open("/dev/full", O_WRONLY);
      const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Descriptors 1 and 2 survive execl, so the tool inherits the full device as its standard
      // output and the scratch file as its standard error.
      dup2(full, 1);
      dup2(err, 2);
      execl(QALT_REPORT_BINARY, QALT_REPORT_BINARY, kExample.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test process, and 127 differs from the expected 1, so a tool
      // that did not start cannot pass.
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
      {{"--no-header", kExample}, "qalt-report: --header and --no-header apply to raw data (--data FILE)"},
      {{"--header=yes", "--data", kExample}, "qalt-report: --header takes no value."},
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
  // copy_file carries the permissions over, so the copy can be run, while the module stays behind.
  fs::copy_file(QALT_REPORT_BINARY, program);
  // The installed program with its module in place gives the output that the lone copy has to
  // match.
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

  // The module is looked for in the folder of the program that was started, so the message must
  // name the path beside the copy.
  const std::string missing = (alone / "qalt_precise.so").string();
  const Result exact = RunToolWithEnvironment(program, {"--exact", kExample}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(exact.status, 1);
  const std::string message = "qalt-report: Cannot load the module " + missing + ".\n";
  EXPECT_EQ(exact.err.rfind(message, 0), 0u) << exact.err;
  // The search starts after the first line, so the system's reason has to come as an addition to
  // the message. The C locale keeps that reason in English.
  EXPECT_NE(exact.err.find("No such file or directory", message.size()), std::string::npos) << exact.err;
}

// A table with a header of names, every value written so that it reads
// back exactly.
std::string TableText(const TReal2DArray& rows) {
  std::string text;
  for (std::size_t k = 0; k < rows.size(); ++k) text += ",v" + std::to_string(k + 1);
  text += "\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    text += "v" + std::to_string(r + 1);
    for (const double value : rows[r]) {
      char digits[32];
      text += "," + std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    text += "\n";
  }
  return text;
}

// --strict passes or fails the text report and the data formats of one
// matrix alike: above 256 variables every value, and the KMO value, comes
// certified as in the report; a subnormal entry leaves no value uncertain.
TEST_F(QaltReport, StrictJudgesEveryFormatOfAMatrixAlike) {
  const fs::path large = dir_ / "conditioned300.csv", subnormal = dir_ / "subnormal.txt";
  WriteFile(large, TableText(testing::Conditioned(300, 1e7, 7)));
  WriteFile(subnormal, "2\r\n1 5e-324\r\n5e-324 1\r\n");
  for (const fs::path& input : {large, subnormal}) {
    for (const char* format : {"text", "json", "csv"}) {
      SCOPED_TRACE(input.filename().string() + " " + format);
      const Result r = Run({"--strict", "--format", format, "-o", dir_ / "out", input});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
    }
    const std::string json = Run({"--format", "json", input}).out;
    EXPECT_EQ(json.find("\"certain\": false"), std::string::npos);
    EXPECT_NE(json.find("\"kmo_certain\": true"), std::string::npos);
  }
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
  // The help opens with the same line that BadUsage expects after a mistake, so the two have to be
  // changed together.
  EXPECT_EQ(help.out.rfind("Usage: qalt-report [--separator SEP] [-o OUT] FILE\n", 0), 0u);
  EXPECT_NE(help.out.find("--separator SEP"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Run({"-h"}).out, help.out);

  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is compared, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "qalt-report 1.01\n");
  EXPECT_EQ(version.err, "");
}

// The word of capitals at `at` ("SEP" in "SEP  decimal"), or "".
std::string CapitalsAt(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && std::isupper(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at, end - at);
}

// The options --help lists, each with its argument's name: "--separator" ->
// "SEP", "--pairwise" -> "".
std::map<std::string, std::string> HelpOptions(const std::string& help) {
  std::map<std::string, std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == 0 || at == std::string::npos || line[at] != '-') continue;
    if (line.compare(at, 2, "--") != 0) at = line.find("--", at);  // "-o, --output"
    if (at == std::string::npos) continue;
    std::size_t end = at + 2;
    while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-'))
      ++end;
    options[line.substr(at + 2, end - at - 2)] =
        end < line.size() && line[end] == ' ' ? CapitalsAt(line, end + 1) : "";
  }
  return options;
}

// The same from the man page's entries, the line after each .TP of OPTIONS,
// where a dash is "\-" and an argument's name follows as ` " SEP"`.
std::map<std::string, std::string> ManPageOptions(const std::string& page) {
  const std::string dash = "\\-";
  std::map<std::string, std::string> options;
  std::istringstream lines(page.substr(page.find(".SH OPTIONS")));
  bool entry = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH ", 0) == 0 && line != ".SH OPTIONS") break;
    for (std::size_t at = entry ? line.find(dash + dash) : std::string::npos; at != std::string::npos;
         at = line.find(dash + dash, at)) {
      std::string name;
      at += 2 * dash.size();
      while (at < line.size()) {
        if (std::islower(static_cast<unsigned char>(line[at]))) {
          name += line[at++];
        } else if (line.compare(at, dash.size(), dash) == 0) {
          name += '-';
          at += dash.size();
        } else {
          break;
        }
      }
      options[name] = line.compare(at, 3, " \" ") == 0 ? CapitalsAt(line, at + 3) : "";
    }
    entry = line == ".TP";
  }
  return options;
}

// --help and the man page are kept by hand: they name the same options with
// the same arguments.
TEST_F(QaltReport, HelpAndManPageNameTheSameOptions) {
  std::ifstream page(std::string(QALT_SOURCE_DIR) + "/packaging/qalt-report.1");
  const std::string text{std::istreambuf_iterator<char>(page), {}};
  const std::map<std::string, std::string> help = HelpOptions(Run({"--help"}).out);
  EXPECT_GT(help.size(), 15u);
  EXPECT_EQ(help, ManPageOptions(text));
}

}  // namespace
}  // namespace qalt
