// Raw data in delimited text:
//
//   data = header {case}
//   header = name {name}                    p names, p from 2 to kMaxTableVariables
//   case = value {value}                    p values
//   value = number | missing                missing = "" | "NA" | "NaN" | "nan" | "."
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
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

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

bool IsMissing(const Cell& cell) {
  if (cell.quoted) return false;
  const std::string_view text = cell.text;
  return text.empty() || text == "NA" || text == "NaN" || text == "nan" || text == ".";
}

std::string Named(const std::string& name) { return "\"" + name + "\""; }

// A variable as messages name it: its name, or its column where it has none.
std::string VariableLabel(const std::string& name, std::size_t k) {
  return name.empty() ? "column " + std::to_string(k + 1) : Named(name);
}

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

class DataReader {
 public:
  DataReader(ByteSource& source, char delimiter, const DataOptions& options)
      : reader_(source, delimiter, kMaxTableVariables),
        delimiter_(delimiter),
        commaPoint_(delimiter != ','),
        options_(options) {}

  void Read(MatrixStore& store);

 private:
  bool KeepsColumns() const { return options_.pairwise || options_.method == CorrelationMethod::Spearman; }
  void ReadHeader();
  bool ReadPlainLines();
  std::size_t SplitIntoParts(std::string_view window, std::size_t most);
  void ReadPart(PlainPart& part) const;
  void ReadCase(const Record& record);
  void AddCase(const double* values);
  std::string Label(std::size_t k) const { return VariableLabel(names_[k], k); }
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
  std::vector<std::string> names_;
  std::size_t p_ = 0;
  std::vector<ColumnSummary> summaries_;
  std::vector<double> values_;      // one case's values
  std::vector<PlainPart> parts_;    // of the plain lines read at once
  std::optional<WorkerCrew> crew_;  // once there are parts for it
  bool shareParts_ = true;
  KeptCases kept_;  // when kept: every case (listwise: every complete one), missing as NaN
  std::optional<Comoments> pearson_;
  std::size_t complete_ = 0;
  std::size_t caseCount_ = 0;
};

void DataReader::ReadHeader() {
  Record header;
  if (!reader_.Next(header)) throw TableError("The data file is empty; it needs a header of names");
  p_ = header.size;
  std::map<std::string, std::size_t> seen;
  for (std::size_t k = 0; k < p_; ++k) {
    names_.push_back(DecodeName(header[k].text));
    if (names_[k].empty()) continue;
    const auto [first, inserted] = seen.emplace(names_[k], k);
    if (!inserted) {
      throw TableCellError(header.line, static_cast<long long>(k + 1),
                           "the name " + Label(k) + " is repeated (first in column " +
                               std::to_string(first->second + 1) + ")");
    }
  }
  if (p_ < 2) throw TableLineError(header.line, "a data file needs a header of at least 2 variables");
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
    if (IsMissing(cell)) {
      value = kMissing;
      continue;
    }
    const auto where = [&](std::string_view what) {
      // The line and column say where; the name says which variable.
      const std::string variable = names_[k].empty() ? "" : " in variable " + Label(k);
      return TableCellError(record.line, static_cast<long long>(k + 1),
                            Named(DecodeName(cell.text)) + variable + " " + std::string(what));
    };
    if (cell.quoted || !IsCellNumber(cell.text, commaPoint_)) throw where("is not a number");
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
    for (std::size_t line = 0; line < part.read.lines; ++line) AddCase(part.values.data() + line * p_);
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
  part.read = qalt::ReadPlainLines(part.text, delimiter_, commaPoint_, p_, part.values);
}

// One case's p values, missing values as NaN.
void DataReader::AddCase(const double* values) {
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
  if (KeepsColumns() && (complete || options_.pairwise)) kept_.Append(values);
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
    if (s.min == s.max) throw TableError("The variable " + Label(k) + " is constant");
  }
  if (!options_.pairwise && complete_ < kMinCases) {
    throw TableError("Only " + std::to_string(complete_) +
                     " cases have a value for every variable; at least " + std::to_string(kMinCases) +
                     " are needed");
  }
}

TReal2DArray DataReader::ListwisePearson() {
  pearson_->MergeRemaining();
  TReal2DArray r(p_, std::vector<double>(p_, 1.0));
  for (std::size_t i = 0; i < p_; ++i) {
    if (pearson_->Comoment(i, i) == 0) {
      throw TableError("The variable " + Label(i) + " is constant over the " + std::to_string(complete_) +
                       " complete cases");
    }
  }
  for (std::size_t i = 0; i < p_; ++i) {
    for (std::size_t j = i + 1; j < p_; ++j) {
      r[i][j] = r[j][i] =
          Correlation(pearson_->Comoment(i, j), pearson_->Comoment(i, i), pearson_->Comoment(j, j));
    }
  }
  return r;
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
      if (!(pearson_->Comoment(i, i) > 0)) return PairByPair();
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
  ReadHeader();
  Record record;
  for (;;) {
    if (ReadPlainLines()) continue;
    if (!reader_.Next(record)) break;
    ReadCase(record);
  }
  CheckColumns();
  caseCount_ = complete_;
  TReal2DArray matrix = KeepsColumns() ? FromColumns() : ListwisePearson();
  store.MatrixOrder = static_cast<std::int32_t>(p_);
  store.CorrMatrix = std::move(matrix);
  store.VariableNames = std::move(names_);
  store.CaseCount = static_cast<std::int64_t>(caseCount_);
  store.Missing = options_.pairwise ? MissingCases::Pairwise : MissingCases::Listwise;
}

}  // namespace

void ReadData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store) {
  DataReader(source, delimiter, options).Read(store);
}

}  // namespace qalt
