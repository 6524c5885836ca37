// Raw data in delimited text:
//
//   data = [header] {case}
//   header = name {name}                    p names, p from 2 to kMaxTableVariables
//   case = value {value}                    p values
//   value = number | missing                missing = "" | "NA" | "NaN" | "nan" | "."
//
// Quotes around a value change nothing. A first line of numbers only is no
// header but a case, its variables named by their columns ("column 3"), as
// is every unnamed variable. A first column without a name that holds text
// or consecutive integers holds case labels (R's row names, pandas' index),
// not a variable. DataOptions::header overrides the first guess.
//
// Pearson's r streams (Comoments), memory p x p whatever the number of
// cases. Ranks (Spearman) and pairwise pairs need every value, so they keep
// the cases, and every pair's sums are formed from them on all cores
// (pair_sums.h); a pair those sums cannot vouch for is computed again in two
// passes in extended precision. Plain lines of numbers,
// nearly all of a file, are read straight from the bytes (ReadPlainLines);
// every other line through DelimitedReader.
#include "matrix/data_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "core/error.h"
#include "core/types.h"
#include "matrix/comoments.h"
#include "matrix/delimited_text.h"
#include "matrix/number_syntax.h"
#include "matrix/pair_sums.h"
#include "matrix/plain_case.h"
#include "matrix/worker_crew.h"

namespace qalt {
namespace {

constexpr std::size_t kMinCases = 3;
// Plain lines are read in parts of about kPartBytes, up to kMaxParts at once
// on as many threads, and then added in file order: the same sums, in the
// same order, as one thread would form.
constexpr std::size_t kPartBytes = 64 * 1024;
constexpr std::size_t kMaxParts = 8;

// Where a part that begins at `start` ends: after the first line end from
// about kPartBytes on, else at the end of the window (a CR there may be half
// of a CR LF).
std::size_t PartEnd(std::string_view window, std::size_t start) {
  if (window.size() - start <= kPartBytes) return window.size();
  const std::size_t end = window.find_first_of("\r\n", start + kPartBytes - 1);
  if (end == std::string_view::npos || end + 1 == window.size()) return window.size();
  return end + (window[end] == '\r' && window[end + 1] == '\n' ? 2 : 1);
}

struct PlainPart {
  std::string_view text;
  std::vector<double> values;  // its lines' values, case after case
  PlainLines read;
};
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

bool IsMissing(const Cell& cell) { return IsMissingCell(cell.text); }

std::string Named(const std::string& name) { return "\"" + Echoed(name) + "\""; }

// The name of the variable in column k (from 0) that the file leaves unnamed.
std::string ColumnName(std::size_t k) { return "column " + std::to_string(k + 1); }

// A variable as messages name it: its name, or its column where it has none.
std::string VariableLabel(const std::string& name, std::size_t k) {
  return name.empty() ? ColumnName(k) : Named(name);
}

// Integers that a double holds exactly, as case numbers are.
bool IsCaseNumber(double value) { return std::fabs(value) < 0x1p53 && value == std::floor(value); }

// What an unnamed first column turns out to hold, as its cells come.
enum class FirstColumn {
  Variable,     // a variable: it has a name, or its values are no labels
  Undecided,    // unnamed, and no case read yet
  TextLabels,   // unnamed, and text somewhere: case labels
  CaseNumbers,  // unnamed, and consecutive integers so far: case labels unless that ends
};

// What every variable's own values say, before any pair is formed.
struct ColumnSummary {
  std::size_t count = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

// Average ranks from 1, ties sharing the mean of the ranks they span.
std::vector<double> Ranks(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
    const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2;
    for (std::size_t k = start; k < end; ++k) ranks[order[k]] = rank;
    start = end;
  }
  return ranks;
}

struct PairMoments {
  Extended xx = 0, yy = 0, xy = 0;
};

// Two passes: the means, then the sums of products of deviations.
PairMoments TwoPassMoments(const std::vector<double>& x, const std::vector<double>& y) {
  Extended sx = 0, sy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sx += x[k];
    sy += y[k];
  }
  const Extended n = static_cast<Extended>(x.size());
  const Extended mx = sx / n, my = sy / n;
  PairMoments m;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const Extended dx = x[k] - mx, dy = y[k] - my;
    m.xx += dx * dx;
    m.yy += dy * dy;
    m.xy += dx * dy;
  }
  return m;
}

double Correlation(Extended xy, Extended xx, Extended yy) {
  return static_cast<double>(xy / std::sqrt(xx * yy));
}

// What stops a read that keeps no case (DataReader's `keepsNone`) once it
// needs the cases.
struct CasesNeeded {};

class DataReader {
 public:
  // `keepsNone`: pairwise Pearson that keeps no case, and throws
  // CasesNeeded where it would need them.
  DataReader(ByteSource& source, char delimiter, const DataOptions& options, bool keepsNone = false)
      : reader_(source, delimiter, kMaxTableVariables),
        delimiter_(delimiter),
        commaPoint_(delimiter != ','),
        options_(options),
        keepsNone_(keepsNone) {}

  void Read(MatrixStore& store);

 private:
  bool KeepsColumns() const { return options_.pairwise || options_.method != CorrelationMethod::Pearson; }
  bool Polychoric() const { return options_.method == CorrelationMethod::Polychoric; }
  void ReadFirstLine();
  bool IsHeader(const Record& first) const;
  void TakeNames(const Record& header);
  void Allocate();
  bool LabelsFirstColumn() const {
    return firstColumn_ == FirstColumn::TextLabels || firstColumn_ == FirstColumn::CaseNumbers;
  }
  void FollowFirstColumn(double& value);
  void LeaveOutLabels();
  std::vector<std::string> StoredNames() const;
  void CheckUnnamedFirstColumn() const;
  std::vector<std::string> Notes() const;
  bool ReadPlainLines();
  std::size_t SplitIntoParts(std::string_view window, std::size_t most);
  void ReadPart(PlainPart& part) const;
  void ReadCase(const Record& record);
  void AddCase(double* values);
  // Variable k as messages name it; k counts the file's columns until the
  // labels are left out, then the variables.
  std::string Label(std::size_t k) const { return VariableLabel(names_[k], File(k + first_)); }
  // The file's column of column k of the records read (the chosen ones).
  std::size_t File(std::size_t k) const { return chosen_.empty() ? k : chosen_[k]; }
  void ChooseColumns(const Record& first, bool header);
  const Record& Chosen(const Record& record);
  void CheckColumns() const;
  TReal2DArray ListwisePearson();
  TReal2DArray FromColumns();
  bool NothingMissing() const { return complete_ == kept_.cases(); }
  TReal2DArray PairByPair();
  double PairCorrelation(std::size_t i, std::size_t j, std::size_t& used) const;
  Error TooFewShared(std::size_t i, std::size_t j, std::size_t shared) const {
    return TableError("The variables " + Label(i) + " and " + Label(j) + " share " + std::to_string(shared) +
                      " cases; at least " + std::to_string(kMinCases) + " are needed");
  }
  double SettledCorrelation(std::size_t i, std::size_t j, const PairSums& sums) const;

  DelimitedReader reader_;
  char delimiter_;
  bool commaPoint_;
  DataOptions options_;
  bool keepsNone_;
  std::vector<std::string> names_;  // empty where the file names none
  std::size_t p_ = 0;               // cells a case; the variables once the labels are left out
  std::size_t first_ = 0;           // the file's column of the first variable
  // The file's columns read, ascending, when the options choose some; the
  // records are cut to them as they come.
  std::vector<std::size_t> chosen_;
  std::size_t fileColumns_ = 0;
  Record chosenRecord_;
  long long firstLine_ = 0;
  bool headerGuessed_ = false;  // the first line was guessed to be a case
  FirstColumn firstColumn_ = FirstColumn::Variable;
  double nextCaseNumber_ = 0;
  std::size_t countedCases_ = 0;
  bool countBroken_ = false;  // it began as case numbers, but they did not go on
  std::vector<ColumnSummary> summaries_;
  std::vector<double> values_;      // one case's values
  std::vector<PlainPart> parts_;    // of the plain lines read at once
  std::optional<WorkerCrew> crew_;  // once there are parts for it
  bool shareParts_ = true;
  KeptCases kept_;  // when kept: every case (listwise: every complete one), missing as NaN
  std::optional<Comoments> pearson_;
  std::size_t complete_ = 0;
  std::size_t casesRead_ = 0;
  std::size_t caseCount_ = 0;
};

// A first line of numbers only is a case, as a headerless export begins.
bool DataReader::IsHeader(const Record& first) const {
  if (options_.header) return *options_.header;
  for (std::size_t k = 0; k < first.size; ++k) {
    if (!IsCellNumber(first[k].text, commaPoint_)) return true;
  }
  return false;
}

namespace {

// Item `text` of a column list: a name of `names` or a column number from 1.
std::optional<std::size_t> ColumnOfItem(std::string_view text, const std::vector<std::string>& names,
                                        std::size_t columns) {
  for (std::size_t k = 0; k < names.size(); ++k)
    if (!names[k].empty() && names[k] == text) return k;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && number >= 1 && number <= columns)
    return number - 1;
  return std::nullopt;
}

// The columns an item names: one, or a range "a-b" of two, whichever way round.
std::optional<std::pair<std::size_t, std::size_t>> ColumnsOfItem(const std::string& item,
                                                                 const std::vector<std::string>& names,
                                                                 std::size_t columns) {
  if (const std::optional<std::size_t> one = ColumnOfItem(item, names, columns)) return std::pair(*one, *one);
  for (std::size_t dash = item.find('-'); dash != std::string::npos; dash = item.find('-', dash + 1)) {
    const std::optional<std::size_t> from =
        ColumnOfItem(std::string_view(item).substr(0, dash), names, columns);
    const std::optional<std::size_t> to =
        ColumnOfItem(std::string_view(item).substr(dash + 1), names, columns);
    if (from && to) return std::pair(std::min(*from, *to), std::max(*from, *to));
  }
  return std::nullopt;
}

}  // namespace

// The columns the options choose, by the header's names or by number.
void DataReader::ChooseColumns(const Record& first, bool header) {
  fileColumns_ = first.size;
  if (!options_.columnIndices.empty()) {
    for (const std::size_t k : options_.columnIndices) {
      if (k >= fileColumns_ || (!chosen_.empty() && k <= chosen_.back())) {
        throw TableError("The columns chosen are not columns of the data, in order");
      }
      chosen_.push_back(k);
    }
    if (chosen_.size() < 2) throw TableError("The columns chosen leave fewer than 2 variables");
    return;
  }
  if (options_.columns.empty()) return;
  std::vector<std::string> names;
  if (header) {
    for (std::size_t k = 0; k < first.size; ++k) names.push_back(DecodeName(first[k].text));
  }
  std::vector<bool> listed(fileColumns_, false);
  for (const std::string& item : options_.columns) {
    const auto range = ColumnsOfItem(item, names, fileColumns_);
    if (!range) {
      throw TableError("The list of columns names \"" + Echoed(item) +
                       "\", which is neither a variable of the data nor a column number from 1 to " +
                       std::to_string(fileColumns_));
    }
    for (std::size_t k = range->first; k <= range->second; ++k) listed[k] = true;
  }
  for (std::size_t k = 0; k < fileColumns_; ++k)
    if (listed[k] != options_.exclude) chosen_.push_back(k);
  if (chosen_.size() < 2) {
    throw TableError("The list of columns leaves " + std::to_string(chosen_.size()) +
                     (chosen_.size() == 1 ? " variable" : " variables") + "; at least 2 are needed");
  }
}

// `record` cut to the chosen columns, once it has every column of the file.
const Record& DataReader::Chosen(const Record& record) {
  if (chosen_.empty()) return record;
  if (record.size != fileColumns_) {
    throw TableLineError(record.line, std::to_string(record.size) + " cells, but the header names " +
                                          std::to_string(fileColumns_) + " variables");
  }
  Record& cut = chosenRecord_;
  if (cut.cells.size() < chosen_.size()) cut.cells.resize(chosen_.size());
  for (std::size_t k = 0; k < chosen_.size(); ++k) {
    cut.cells[k].text.assign(record[chosen_[k]].text);
    cut.cells[k].quoted = record[chosen_[k]].quoted;
  }
  cut.size = chosen_.size();
  cut.line = record.line;
  return cut;
}

void DataReader::ReadFirstLine() {
  Record whole;
  if (!reader_.Next(whole)) throw TableError("The data file is empty; it needs a header of names");
  const bool header = IsHeader(whole);
  ChooseColumns(whole, header);
  const Record& first = Chosen(whole);
  p_ = first.size;
  firstLine_ = first.line;
  if (!header) {
    names_.assign(p_, std::string());
    headerGuessed_ = !options_.header;
    if (p_ < 2)
      throw TableLineError(first.line, "a data file needs at least 2 variables, but this has 1 column");
    Allocate();
    ReadCase(first);
    return;
  }
  TakeNames(first);
  if (p_ < 2) throw TableLineError(first.line, "a data file needs a header of at least 2 variables");
  if (names_[0].empty()) firstColumn_ = FirstColumn::Undecided;
  Allocate();
}

// The names must differ, each from the others and from every unnamed
// column's name ("column 3"), which the variables there are given.
void DataReader::TakeNames(const Record& header) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t k = 0; k < p_; ++k) {
    names_.push_back(DecodeName(header[k].text));
    if (names_[k].empty()) continue;
    const auto [first, inserted] = seen.emplace(names_[k], k);
    if (!inserted) {
      throw TableCellError(header.line, static_cast<long long>(File(k) + 1),
                           "the name " + Label(k) + " is repeated (first in column " +
                               std::to_string(File(first->second) + 1) + ")");
    }
  }
  for (std::size_t k = 1; k < p_; ++k) {
    if (!names_[k].empty()) continue;
    const auto named = seen.find(ColumnName(File(k)));
    if (named == seen.end()) continue;
    throw TableCellError(header.line, static_cast<long long>(File(k) + 1),
                         "the column has no name, and the name it would be given, \"" + ColumnName(File(k)) +
                             "\", is column " + std::to_string(File(named->second) + 1) + "'s");
  }
}

void DataReader::Allocate() {
  summaries_.resize(p_);
  values_.resize(p_);
  parts_.resize(kMaxParts);
  kept_ = KeptCases(p_);
  // Pairwise Pearson streams the complete cases too, until a value is
  // missing: with none missing, that is its result.
  if (options_.method == CorrelationMethod::Pearson) pearson_.emplace(p_);
}

void DataReader::ReadCase(const Record& record) {
  if (record.size != p_) {
    throw TableLineError(record.line, std::to_string(record.size) + " cells, but the header names " +
                                          std::to_string(p_) + " variables");
  }
  for (std::size_t k = 0; k < p_; ++k) {
    const Cell& cell = record[k];
    double& value = values_[k];
    if (k == 0 && firstColumn_ != FirstColumn::Variable) {
      const bool text = !IsMissing(cell) && !IsCellNumber(cell.text, commaPoint_);
      if (text) firstColumn_ = FirstColumn::TextLabels;  // case numbers so far are labels too
      if (firstColumn_ == FirstColumn::TextLabels) {
        value = 0;
        continue;
      }
    }
    if (IsMissing(cell)) {
      value = kMissing;
      continue;
    }
    const auto where = [&](std::string_view what) {
      // The line and column say where; the name says which variable.
      const std::string variable = names_[k].empty() ? "" : " in variable " + Label(k);
      return TableCellError(record.line, static_cast<long long>(File(k) + 1),
                            "\"" + EchoedCell(cell.text) + "\"" + variable + " " + std::string(what));
    };
    if (!IsCellNumber(cell.text, commaPoint_)) throw where("is not a number");
    try {
      value = ConvertDataNumber(cell.text);
    } catch (const Error&) {
      throw where("is beyond the range of a double");
    }
  }
  AddCase(values_.data());
}

// The plain lines that come next (see ReadPlainLines), read and added;
// false when the next line is not plain. Parts after one that stops early
// are not added: the next line is read afresh.
bool DataReader::ReadPlainLines() {
  const std::string_view window = reader_.Window();
  const bool shared = shareParts_ && window.size() >= 2 * kPartBytes;
  if (shared && !crew_) crew_.emplace(kMaxParts);
  const std::size_t count = SplitIntoParts(window, shared ? crew_->size() : 1);
  if (count == 1) {
    ReadPart(parts_[0]);
  } else {
    crew_->Run(count, [&](std::size_t k) { ReadPart(parts_[k]); });
  }
  // Where lines that are not plain come often, sharing would mostly read
  // parts in vain: share again once a whole part has been plain.
  shareParts_ = parts_[0].read.bytes == parts_[0].text.size();
  std::size_t bytes = 0, lines = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const PlainPart& part = parts_[k];
    // The values are the part's own: AddCase may replace a label's.
    for (std::size_t line = 0; line < part.read.lines; ++line) AddCase(parts_[k].values.data() + line * p_);
    bytes += part.read.bytes;
    lines += part.read.lines;
    if (part.read.bytes < part.text.size()) break;
  }
  reader_.SkipLines(bytes, lines);
  return lines > 0;
}

// Cuts the window into at most `most` parts at line ends, each with room
// for the values of its lines: a plain line of p cells has at least p bytes.
std::size_t DataReader::SplitIntoParts(std::string_view window, std::size_t most) {
  std::size_t count = 0, start = 0;
  do {
    const std::size_t end = PartEnd(window, start);
    PlainPart& part = parts_[count++];
    part.text = window.substr(start, end - start);
    const std::size_t rows = std::min(part.text.size(), kPartBytes) / p_ + 1;
    if (part.values.size() < rows * p_) part.values.resize(rows * p_);
    start = end;
  } while (count < most && start < window.size());
  return count;
}

void DataReader::ReadPart(PlainPart& part) const {
  // Text labels, once met, stay: the parts read meanwhile may take them so.
  part.read = qalt::ReadPlainLines(part.text, delimiter_, commaPoint_, p_, part.values,
                                   firstColumn_ == FirstColumn::TextLabels);
}

// Follows an unnamed first column's value of the next case; a label's
// becomes 0, which changes none of the other variables' sums, so that the
// column can be left out at the end as if it had never been added. Case
// numbers leave it out only while they go on one by one: then the column
// has no missing value, which would have dropped its case.
void DataReader::FollowFirstColumn(double& value) {
  switch (firstColumn_) {
    case FirstColumn::Variable: return;
    case FirstColumn::TextLabels: value = 0; return;
    case FirstColumn::Undecided:
      firstColumn_ = IsCaseNumber(value) ? FirstColumn::CaseNumbers : FirstColumn::Variable;
      countedCases_ = 1;
      break;
    case FirstColumn::CaseNumbers:
      if (value != nextCaseNumber_) {
        firstColumn_ = FirstColumn::Variable;
        countBroken_ = countedCases_ > 1;
      }
      ++countedCases_;
      break;
  }
  nextCaseNumber_ = value + 1;
}

// One case's p values, missing values as NaN.
void DataReader::AddCase(double* values) {
  FollowFirstColumn(values[0]);
  bool complete = true;
  for (std::size_t k = 0; k < p_; ++k) {
    const double value = values[k];
    if (std::isnan(value)) {
      complete = false;
      continue;
    }
    ColumnSummary& s = summaries_[k];
    ++s.count;
    s.min = std::min(s.min, value);
    s.max = std::max(s.max, value);
  }
  complete_ += complete ? 1 : 0;
  ++casesRead_;
  if (keepsNone_) {
    if (!complete) throw CasesNeeded{};
    pearson_->Add(values);
    return;
  }
  if (KeepsColumns() && (complete || options_.pairwise || Polychoric())) kept_.Append(values);
  if (!pearson_) return;
  if (complete) {
    pearson_->Add(values);
  } else if (KeepsColumns()) {
    pearson_.reset();
  }
}

void DataReader::CheckColumns() const {
  for (std::size_t k = 0; k < p_; ++k) {
    const ColumnSummary& s = summaries_[k];
    if (s.count < kMinCases) {
      throw TableError("The variable " + Label(k) + " has " + std::to_string(s.count) + " values; at least " +
                       std::to_string(kMinCases) + " are needed");
    }
    // An ordinal variable of one category is refused by the estimate, in
    // its own words.
    if (s.min == s.max && !Polychoric()) throw TableError("The variable " + Label(k) + " is constant");
  }
  if (!options_.pairwise && complete_ < kMinCases) {
    throw TableError("Only " + std::to_string(complete_) +
                     " cases have a value for every variable; at least " + std::to_string(kMinCases) +
                     " are needed");
  }
}

TReal2DArray DataReader::ListwisePearson() {
  pearson_->MergeRemaining();
  // The co-moments still count the labels' column, if any, first.
  const auto comoment = [&](std::size_t i, std::size_t j) {
    return pearson_->Comoment(i + first_, j + first_);
  };
  TReal2DArray r(p_, std::vector<double>(p_, 1.0));
  for (std::size_t i = 0; i < p_; ++i) {
    if (comoment(i, i) == 0) {
      throw TableError("The variable " + Label(i) + " is constant over the " + std::to_string(complete_) +
                       " complete cases");
    }
  }
  for (std::size_t i = 0; i < p_; ++i) {
    for (std::size_t j = i + 1; j < p_; ++j) {
      r[i][j] = r[j][i] = Correlation(comoment(i, j), comoment(i, i), comoment(j, j));
    }
  }
  return r;
}

// After the last case: a first column of labels is no variable.
void DataReader::LeaveOutLabels() {
  if (!LabelsFirstColumn()) return;
  names_.erase(names_.begin());
  summaries_.erase(summaries_.begin());
  if (KeepsColumns() && !keepsNone_) kept_.DropFirstColumn();
  first_ = 1;
  --p_;
  if (p_ < 2) {
    throw TableLineError(firstLine_,
                         "a data file needs at least 2 variables besides the case labels of column 1");
  }
}

// An unnamed first column that stays a variable takes the name "column 1",
// which no other may have.
void DataReader::CheckUnnamedFirstColumn() const {
  if (first_ != 0 || !names_[0].empty()) return;
  for (std::size_t k = 1; k < p_; ++k) {
    if (names_[k] != ColumnName(File(0))) continue;
    throw TableCellError(firstLine_, static_cast<long long>(File(0) + 1),
                         "the column has no name, and the name it would be given, \"" + ColumnName(File(0)) +
                             "\", is column " + std::to_string(k + 1) + "'s");
  }
}

// Every variable named, an unnamed one by its column.
std::vector<std::string> DataReader::StoredNames() const {
  std::vector<std::string> names = names_;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) names[k] = ColumnName(File(k + first_));
  }
  return names;
}

std::vector<std::string> DataReader::Notes() const {
  std::vector<std::string> notes;
  if (headerGuessed_) {
    notes.push_back("line " + std::to_string(firstLine_) +
                    " holds numbers only, so it is read as the first case, not as a header; the variables "
                    "are named \"" +
                    ColumnName(File(0)) + "\" to \"" + ColumnName(File(p_ - 1)) +
                    "\" (--header reads it as names)");
  }
  if (LabelsFirstColumn()) {
    notes.push_back("column " + std::to_string(File(0) + 1) +
                    " has no name and holds case labels (R's row names, pandas' index), so it is "
                    "not read as a variable");
  }
  // A filtered data frame's index does not go on one by one, and reads as
  // a variable: the user is told, as it may not be one.
  if (countBroken_) {
    notes.push_back(
        "column 1 has no name and begins with integers like case numbers, but they do not go on one by "
        "one, so it is read as a variable, \"column 1\"");
  }
  return notes;
}

double DataReader::PairCorrelation(std::size_t i, std::size_t j, std::size_t& used) const {
  std::vector<double> x, y;
  for (std::size_t k = 0; k < kept_.cases(); ++k) {
    if (std::isnan(kept_.At(k, i)) || std::isnan(kept_.At(k, j))) continue;
    x.push_back(kept_.At(k, i));
    y.push_back(kept_.At(k, j));
  }
  used = x.size();
  if (used < kMinCases) throw TooFewShared(i, j, used);
  if (options_.method == CorrelationMethod::Spearman && options_.pairwise) {
    x = Ranks(x);
    y = Ranks(y);
  }
  const PairMoments m = TwoPassMoments(x, y);
  for (const auto& [variance, k, other] : {std::tuple{m.xx, i, j}, std::tuple{m.yy, j, i}}) {
    if (variance == 0) {
      throw TableError("The variable " + Label(k) + " is constant over the " + std::to_string(used) +
                       " cases it shares with " + Label(other));
    }
  }
  return Correlation(m.xy, m.xx, m.yy);
}

// A pair's r from its sums, which the caller found settled and from at
// least kMinCases cases.
double DataReader::SettledCorrelation(std::size_t i, std::size_t j, const PairSums& sums) const {
  for (const auto& [variance, k, other] : {std::tuple{sums.xx, i, j}, std::tuple{sums.yy, j, i}}) {
    if (variance == 0) {
      throw TableError("The variable " + Label(k) + " is constant over the " + std::to_string(sums.cases) +
                       " cases it shares with " + Label(other));
    }
  }
  return Correlation(sums.xy, sums.xx, sums.yy);
}

TReal2DArray DataReader::FromColumns() {
  // Pairwise with nothing missing, Pearson's r is the listwise one, streamed
  // while no value was missing.
  if (pearson_) {
    pearson_->MergeRemaining();
    for (std::size_t i = 0; i < p_; ++i) {
      // A variable that is not constant has a co-moment above zero; where
      // rounding says otherwise, the pairs are computed one by one.
      if (!(pearson_->Comoment(i, i) > 0)) return keepsNone_ ? throw CasesNeeded{} : PairByPair();
    }
    return ListwisePearson();
  }
  // Threads for work worth them: below a few million products of pairs and
  // cases, starting them would cost more than they save.
  const std::size_t work = p_ * (p_ - 1) / 2 * kept_.cases();
  WorkerCrew crew(work < (std::size_t{1} << 22) ? 1 : std::max(1u, std::thread::hardware_concurrency()));
  const bool pearson = options_.method == CorrelationMethod::Pearson;
  // With nothing missing, each pair's cases are all the cases: ranked once.
  const bool rankedOnce = !pearson && (!options_.pairwise || NothingMissing());
  if (rankedOnce ? !RankInPlace(kept_, crew) : !pearson && !PairwiseRanks::Fits(kept_)) return PairByPair();
  std::optional<PairwiseRanks> ranks;
  if (!pearson && !rankedOnce) {
    ranks.emplace(kept_, crew);
    kept_.Clear();  // the ranks' sums are exact: no pair is computed again
  }
  TReal2DArray r(p_, std::vector<double>(p_, 1.0));
  caseCount_ = std::numeric_limits<std::size_t>::max();
  for (const PairRows rows : PairRowGroups(p_)) {
    const std::vector<PairSums> sums = pearson ? PairwisePearsonSums(kept_, rows, crew)
                                       : ranks ? ranks->Sums(rows, crew)
                                               : ListwiseRankSums(kept_, rows, crew);
    for (std::size_t i = rows.first, at = 0; i < rows.last; ++i) {
      for (std::size_t j = i + 1; j < p_; ++j, ++at) {
        std::size_t used = sums[at].cases;
        if (used < kMinCases) throw TooFewShared(i, j, used);
        if (!sums[at].settled) {
          r[i][j] = r[j][i] = PairCorrelation(i, j, used);
        } else {
          r[i][j] = r[j][i] = SettledCorrelation(i, j, sums[at]);
        }
        caseCount_ = std::min(caseCount_, used);
      }
    }
  }
  return r;
}

// Each pair in two passes over its cases, in extended precision.
TReal2DArray DataReader::PairByPair() {
  // Listwise, every pair shares the same cases: each column is ranked once.
  if (!options_.pairwise) {
    for (std::size_t j = 0; j < p_; ++j) {
      const std::vector<double> ranks = Ranks(kept_.Column(j));
      for (std::size_t k = 0; k < ranks.size(); ++k) kept_.Case(k)[j] = ranks[k];
    }
  }
  TReal2DArray r(p_, std::vector<double>(p_, 1.0));
  caseCount_ = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < p_; ++i) {
    for (std::size_t j = i + 1; j < p_; ++j) {
      std::size_t used = 0;
      r[i][j] = r[j][i] = PairCorrelation(i, j, used);
      caseCount_ = std::min(caseCount_, used);
    }
  }
  return r;
}

void DataReader::Read(MatrixStore& store) {
  ReadFirstLine();
  Record record;
  for (;;) {
    // The lines read straight from the bytes hold every column.
    if (chosen_.empty() && ReadPlainLines()) continue;
    if (!reader_.Next(record)) break;
    ReadCase(Chosen(record));
  }
  LeaveOutLabels();
  CheckUnnamedFirstColumn();
  CheckColumns();
  caseCount_ = complete_;
  TReal2DArray matrix;
  std::vector<std::vector<double>> columns;
  if (Polychoric()) {
    // Every case, complete or not: the estimate takes the complete ones
    // (listwise) or each pair's own.
    for (std::size_t j = 0; j < p_; ++j) columns.push_back(kept_.Column(j));
    kept_.Clear();
  } else {
    matrix = KeepsColumns() ? FromColumns() : ListwisePearson();
  }
  store.MatrixOrder = static_cast<std::int32_t>(p_);
  store.CorrMatrix = std::move(matrix);
  store.DataColumns = std::move(columns);
  store.VariableNames = StoredNames();
  store.ReadingNotes = Notes();
  store.CaseCount = static_cast<std::int64_t>(caseCount_);
  store.CasesRead = static_cast<std::int64_t>(casesRead_);
  store.Missing = options_.pairwise ? MissingCases::Pairwise : MissingCases::Listwise;
}

}  // namespace

void ReadData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store) {
  DataReader(source, delimiter, options).Read(store);
}

bool ReadCompleteData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store) {
  if (!options.pairwise || options.method != CorrelationMethod::Pearson) {
    throw std::logic_error("complete data are read so only for pairwise Pearson correlations");
  }
  try {
    DataReader(source, delimiter, options, true).Read(store);
    return true;
  } catch (const CasesNeeded&) {
    return false;
  }
}

}  // namespace qalt
