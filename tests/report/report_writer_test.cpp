/*
 * Runs WriteReport on small matrices and compares the lines it appends, and for the worked example
 * also the bytes of the result file. RecordingView takes the place of the display and keeps each
 * line. Write runs a report into such a view and returns the lines together with the error that
 * ended it, if one did, so a report that breaks off can be checked up to its last finished line.
 */
#include "report/report_writer.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/error.h"
#include "report/result_file.h"
#include "tests/report/worked_example.h"

namespace qalt {
namespace {

// Clears are counted, so a test can tell a view that was cleared and refilled from one that was
// never touched.
class RecordingView : public LineView {
 public:
  void Clear() override {
    lines.clear();
    ++clears;
  }
  void Append(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
  int clears = 0;
};

MatrixStore Store(TReal2DArray rows) {
  MatrixStore store;
  // Taken before the move below, which may leave rows empty.
  store.MatrixOrder = static_cast<std::int32_t>(rows.size());
  store.CorrMatrix = std::move(rows);
  return store;
}

// Every correlation between different variables equal to r.
MatrixStore Equicorrelated(int order, double r) {
  TReal2DArray rows(order, std::vector<double>(order, r));
  for (int k = 0; k < order; ++k) rows[k][k] = 1.0;
  return Store(std::move(rows));
}

const MatrixStore kWorkedExample = Store({{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}});

std::string FileBytes(const std::string& name) {
  // Binary mode keeps the line ends as stored, since the bytes are compared one by one. A file
  // that cannot be opened gives an empty string.
  std::ifstream in(std::string(QALT_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines before the failure, and the failure's kind and message.
struct Outcome {
  std::vector<std::string> lines;
  std::optional<ErrorKind> kind;
  std::string message;
};

Outcome Write(const MatrixStore& store, const std::string& separator = ",") {
  RecordingView view;
  Outcome outcome;
  try {
    WriteReport(store, view, separator);
  } catch (const Error& e) {
    outcome.kind = e.kind();
    outcome.message = e.message();
  }
  // Outside the try block, so lines appended before a throw are kept. An empty kind means the
  // report was finished.
  outcome.lines = view.lines;
  return outcome;
}

// The interpretation heading and its six lines, the same in every report.
std::vector<std::string> Explanation() {
  const std::vector<std::string> lines = testing::WorkedExampleReport(",");
  // The first eight lines belong to the worked example itself: title, blank, column header, rows 2
  // and 3, the header again, blank and the KMO line.
  return {lines.begin() + 8, lines.end()};
}

TEST(WriteReport, WorkedExampleUnderBothSeparators) {
  // clang-format off
  const struct { const char* separator; const char* savedFile; } cases[] = {
      {",", "worked_example_comma.txt"},
      {".", "worked_example_point.txt"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Outcome outcome = Write(kWorkedExample, c.separator);
    EXPECT_FALSE(outcome.kind) << outcome.message;
    EXPECT_EQ(outcome.lines, testing::WorkedExampleReport(c.separator));
    EXPECT_EQ(ResultFileBytes(outcome.lines), FileBytes(c.savedFile));
  }
}

TEST(WriteReport, ClearsTheViewFirst) {
  RecordingView view;
  view.lines = {"an earlier report"};
  WriteReport(kWorkedExample, view, ",");
  EXPECT_EQ(view.clears, 1);
  EXPECT_EQ(view.lines, testing::WorkedExampleReport(","));
}

// With two variables there is no third to hold constant, so the partial correlation is the
// correlation itself, -0.75. KMO compares the squared correlations with the squared partial ones:
// 0.5625 / (0.5625 + 0.5625) = 0.5.
TEST(WriteReport, TwoVariables) {
  const Outcome outcome = Write(Store({{1, -0.75}, {-0.75, 1}}));
  ASSERT_FALSE(outcome.kind) << outcome.message;
  std::vector<std::string> expected = {"                Таблица частных корреляций",
                                       "",
                                       "        1",
                                       " 2 -0,750",
                                       "        1",
                                       "",
                                       "Критерий адекватности выборки Кайзера-Мейера-Олкина (КМО) = 0,500"};
  for (const std::string& line : Explanation()) expected.push_back(line);
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_EQ(outcome.lines.size(), 14u);
}

// A line reaches the view only when it is complete. In the first case pair (1, 0) gives (1 - 0.2 *
// 0.5) / sqrt(0.96 * 0.75) = 1.061, so row 2 stands; row 3 fails at its first cell, and not even
// its label appears. With the identity matrix the whole table is written and only KMO fails, as 0
// / 0. Orders 1 and 0 have no pairs, so they fail at the same step, with headers of just the two
// label spaces.
TEST(WriteReport, FailuresLeaveTheLinesCompletedBeforeThem) {
  const std::vector<std::string> opening3 = {"                Таблица частных корреляций", "",
                                             "        1      2"};
  auto with = [](std::vector<std::string> lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    return lines;
  };
  // clang-format off
  const struct {
    const char* name;
    MatrixStore store;
    std::vector<std::string> lines;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"C(2,2) = 0 at pair (2, 0)", Store({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}),
       with(opening3, {" 2  1,061"}), ErrorKind::FloatDivideByZero,
       "Floating point division by zero"},
      {"negative product at pair (2, 0)", Store({{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}}),
       with(opening3, {" 2  1,650"}), ErrorKind::FloatInvalid, "Invalid floating point operation"},
      {"identity: KMO of two zero sums", Equicorrelated(3, 0.0),
       with(opening3, {" 2  0,000", " 3  0,000  0,000", "        1      2", ""}),
       ErrorKind::FloatInvalid, "Invalid floating point operation"},
      {"order 1", Store({{1}}), {"                Таблица частных корреляций", "", "  ", "  ", ""},
       ErrorKind::FloatInvalid, "Invalid floating point operation"},
      {"order 0", Store({}), {"                Таблица частных корреляций", "", "  ", "  ", ""},
       ErrorKind::FloatInvalid, "Invalid floating point operation"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Outcome outcome = Write(c.store);
    EXPECT_EQ(outcome.lines, c.lines) << c.name;
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
  }
}

// The store has an order but no rows, so the refusal must come from the order alone, before the
// view is cleared or a cell is read.
TEST(WriteReport, AnOrderBeyondTheComputationLeavesTheViewAlone) {
  MatrixStore store;
  store.MatrixOrder = kMaxTableVariables + 1;
  RecordingView view;
  view.lines = {"an earlier report"};
  EXPECT_THROW(WriteReport(store, view, ","), Error);
  EXPECT_EQ(view.clears, 0);
  EXPECT_EQ(view.lines, std::vector<std::string>{"an earlier report"});
}

// From label 100 on a row is one character wider and its values stand one
// position right of the header numbers.
TEST(WriteReport, RowLabelsFromOneHundredOn) {
  // Columns run from 1 to 100 and row labels from 2 to 101, so labels of two and three digits both
  // occur.
  constexpr int kOrder = 101;
  // Each partial correlation is 0.1 / (1 + 99 * 0.1) = 0.00917...
  const Outcome outcome = Write(Equicorrelated(kOrder, 0.1));
  ASSERT_FALSE(outcome.kind) << outcome.message;
  // Title, blank, header, 100 rows, header, blank, KMO line and seven lines of explanation make
  // 113.
  ASSERT_EQ(outcome.lines.size(), kOrder + 12u);
  auto row = [](std::string label, int cells) {
    for (int c = 0; c < cells; ++c) label += "  0,009";
    return label;
  };
  const std::string& header = outcome.lines[2];
  // Two characters for the label, then seven for each of the 100 columns, 702 in all; the last 14
  // are the final two columns.
  EXPECT_EQ(header.size(), 2 + 7 * (kOrder - 1u));
  EXPECT_EQ(header.substr(header.size() - 14), "     99    100");
  EXPECT_EQ(outcome.lines[3], row(" 2", 1));
  // The row of label k is line k + 1, counting from 0.
  EXPECT_EQ(outcome.lines[99 + 1], row("99", 98));
  EXPECT_EQ(outcome.lines[100 + 1], row("100", 99));
  EXPECT_EQ(outcome.lines[101 + 1], row("101", 100));
  EXPECT_EQ(outcome.lines[kOrder + 2], header);
}

}  // namespace
}  // namespace qalt
