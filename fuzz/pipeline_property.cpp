// The report's structure for whatever matrix a file holds.
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "matrix/matrix_store.h"
#include "report/report_texts.h"
#include "report/report_writer.h"

namespace qalt::fuzz {
namespace {

namespace texts = report_texts;

// A comma, unlike the file's point, shows which numbers the report formats.
constexpr std::string_view kSeparator = ",";
constexpr std::size_t kFieldWidth = 6;
constexpr std::size_t kKmoWidth = 5;
// Fixed-point numbers keep at most this many integer digits; larger ones
// take the exponent form.
constexpr std::size_t kMaxIntegerDigits = 18;

class RecordingView : public LineView {
 public:
  // A view that already holds an earlier report.
  RecordingView() : lines_{"an earlier report"} {}
  void Clear() override { lines_.clear(); }
  void Append(const std::string& line) override { lines_.push_back(line); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t CountDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  return n;
}

std::string_view WithoutSign(std::string_view number) {
  return number.substr(0, 1) == "-" ? number.substr(1) : number;
}

// fixed = ["-"] ("0" | nonzero {digit}) separator digit digit digit,
// at most 18 integer digits, and no sign before a zero.
bool IsFixedNumber(std::string_view number) {
  const std::string_view magnitude = WithoutSign(number);
  const std::size_t integer = CountDigits(magnitude);
  if (integer == 0 || integer > kMaxIntegerDigits) return false;
  if (integer > 1 && magnitude[0] == '0') return false;
  if (magnitude.substr(integer, kSeparator.size()) != kSeparator) return false;
  const std::string_view decimals = magnitude.substr(integer + kSeparator.size());
  if (decimals.size() != 3 || CountDigits(decimals) != 3) return false;
  const bool zero = magnitude == std::string("0") + std::string(kSeparator) + "000";
  return !(zero && magnitude.size() != number.size());
}

// exponent = ["-"] nonzero [separator {digit} nonzero] "E" nonzero {digit},
// at most 18 significant digits, a power of ten of 18 or more.
bool IsExponentNumber(std::string_view number) {
  std::string_view rest = WithoutSign(number);
  if (rest.empty() || !IsDigit(rest[0]) || rest[0] == '0') return false;
  std::size_t significant = 1;
  rest.remove_prefix(1);
  if (rest.substr(0, kSeparator.size()) == kSeparator) {
    rest.remove_prefix(kSeparator.size());
    const std::size_t more = CountDigits(rest);
    if (more == 0 || rest[more - 1] == '0') return false;
    significant += more;
    rest.remove_prefix(more);
  }
  if (significant > kMaxIntegerDigits || rest.substr(0, 1) != "E") return false;
  rest.remove_prefix(1);
  const std::size_t power = CountDigits(rest);
  if (power == 0 || power != rest.size() || rest[0] == '0') return false;
  return power > 2 || std::stoi(std::string(rest)) >= static_cast<int>(kMaxIntegerDigits);
}

bool IsNumber(std::string_view number) { return IsFixedNumber(number) || IsExponentNumber(number); }

// A number right-aligned in its field: spaces only up to the width.
bool IsField(std::string_view field, std::size_t width) {
  const std::size_t pad = field.find_first_not_of(' ');
  if (pad == std::string_view::npos) return false;
  const std::string_view number = field.substr(pad);
  return IsNumber(number) && pad == (number.size() < width ? width - number.size() : 0);
}

std::string Label(int k) { return (k < 10 ? " " : "") + std::to_string(k); }

std::string HeaderLine(int order) {
  std::string line(texts::kHeaderStart);
  for (int c = 1; c < order; ++c) {
    const std::string number = std::to_string(c);
    line += " " + std::string(kFieldWidth - number.size(), ' ') + number;
  }
  return line;
}

// The cells of row line `line` (label k): k - 1 fields of " %6.3f" each.
Violation CheckRow(const std::string& line, int k, std::vector<std::string>& cells) {
  const std::string label = Label(k);
  if (line.rfind(label, 0) != 0) return "row " + std::to_string(k) + " lacks its label: " + line;
  std::string_view rest = std::string_view(line).substr(label.size());
  for (int c = 1; c < k; ++c) {
    // One separating space, then the field up to the next space after digits.
    if (rest.substr(0, 1) != " ") return "cell " + std::to_string(c) + " lacks its space: " + line;
    rest.remove_prefix(1);
    const std::size_t start = rest.find_first_not_of(' ');
    const std::size_t end = start == std::string_view::npos ? rest.size() : rest.find(' ', start);
    const std::string_view field = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
    if (!IsField(field, kFieldWidth)) return "cell " + std::to_string(c) + " breaks its format: " + line;
    cells.emplace_back(field.substr(start));
    rest.remove_prefix(field.size());
  }
  if (!rest.empty()) return "row " + std::to_string(k) + " has more than its cells: " + line;
  return std::nullopt;
}

Violation CheckOpeningAndRows(const std::vector<std::string>& lines, int order, std::size_t rows,
                              std::vector<std::string>& cells) {
  if (lines[0] != texts::kTitle || !lines[1].empty() || lines[2] != HeaderLine(order)) {
    return "the opening lines are wrong";
  }
  for (std::size_t r = 0; r < rows; ++r) {
    if (Violation v = CheckRow(lines[3 + r], static_cast<int>(r) + 2, cells)) return v;
  }
  return std::nullopt;
}

Violation CheckClosing(const std::vector<std::string>& lines, std::size_t at, int order) {
  if (lines[at] != HeaderLine(order) || !lines[at + 1].empty()) return "the table is not closed";
  return std::nullopt;
}

// KMO = S_r / S_all lies between 0 and 1, so it prints as 0,ddd or 1,000.
Violation CheckKmoAndInterpretation(const std::vector<std::string>& lines, std::size_t at) {
  const std::string& kmo = lines[at];
  if (kmo.rfind(texts::kKmoLineStart, 0) != 0) return "the KMO line is wrong: " + kmo;
  const std::string value = kmo.substr(texts::kKmoLineStart.size());
  if (!IsField(value, kKmoWidth) || value.size() != kKmoWidth || value[0] == '-' ||
      (value[0] == '1' && value != "1,000") || value[0] > '1') {
    return "the KMO value is not between 0 and 1: " + kmo;
  }
  if (lines[at + 1] != texts::kInterpretationHeading) return "the interpretation heading is wrong";
  for (std::size_t i = 0; i < texts::kInterpretation.size(); ++i) {
    if (lines[at + 2 + i] != texts::kInterpretation[i]) return "an interpretation line is wrong";
  }
  return std::nullopt;
}

bool IsComputationError(const Error& e) {
  return e.kind() == ErrorKind::FloatInvalid || e.kind() == ErrorKind::FloatDivideByZero ||
         e.kind() == ErrorKind::FloatOverflow;
}

Violation CheckComplete(const std::vector<std::string>& lines, int order) {
  const std::size_t rows = static_cast<std::size_t>(order) - 1;
  if (lines.size() != rows + 13) return "a complete report of " + std::to_string(lines.size()) + " lines";
  std::vector<std::string> cells;
  if (Violation v = CheckOpeningAndRows(lines, order, rows, cells)) return v;
  if (Violation v = CheckClosing(lines, 3 + rows, order)) return v;
  return CheckKmoAndInterpretation(lines, 5 + rows);
}

// A failure leaves the opening lines and the rows completed before it; one
// of the KMO quotient (only zero sums make it fail) leaves the whole table,
// every cell a zero, and the lines that close it.
Violation CheckFailed(const std::vector<std::string>& lines, int order, const Error& e) {
  if (!IsComputationError(e)) return "the report failed with " + Describe(e);
  const std::size_t allRows = order < 2 ? 0 : static_cast<std::size_t>(order) - 1;
  const bool atKmo = lines.size() == allRows + 5;
  if (lines.size() < 3 || (!atKmo && lines.size() > allRows + 2)) {
    return "a failed report of " + std::to_string(lines.size()) + " lines";
  }
  const std::size_t rows = atKmo ? allRows : lines.size() - 3;
  std::vector<std::string> cells;
  if (Violation v = CheckOpeningAndRows(lines, order, rows, cells)) return v;
  if (!atKmo) return std::nullopt;
  if (e.kind() != ErrorKind::FloatInvalid) return "the KMO quotient failed with " + Describe(e);
  for (const std::string& cell : cells) {
    if (cell != "0,000") return "the KMO quotient failed on sums that are not zero: " + cell;
  }
  return CheckClosing(lines, 3 + rows, order);
}

// The lines one engine wrote, and the error that ended them if one did.
struct Written {
  std::vector<std::string> lines;
  std::optional<Error> failure;
};

Written Report(const MatrixStore& store, Engine engine) {
  RecordingView view;
  try {
    WriteReport(store, view, kSeparator, engine);
  } catch (const Error& e) {
    return {view.lines(), e};
  }
  return {view.lines(), std::nullopt};
}

// The engines may differ in cost, never in what the report says.
Violation CheckReport(const MatrixStore& store) {
  const Written reference = Report(store, Engine::Reference);
  const Written fast = Report(store, Engine::Fast);
  if (fast.lines != reference.lines || (fast.failure ? fast.failure->message() : "") !=
                                           (reference.failure ? reference.failure->message() : "")) {
    return "the fast engine's report differs from the reference engine's";
  }
  return CheckReportLines(reference.lines, store.MatrixOrder,
                          reference.failure ? &*reference.failure : nullptr);
}

}  // namespace

Violation CheckReportLines(const std::vector<std::string>& lines, int order, const Error* failure) {
  if (failure) return CheckFailed(lines, order, *failure);
  if (order < 2) return "a report without pairs did not fail";
  return CheckComplete(lines, order);
}

Violation CheckPipeline(std::string_view bytes) {
  return GuardedCheck([&] { return CheckComputable(bytes, CheckReport); });
}

}  // namespace qalt::fuzz
