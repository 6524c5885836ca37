// Raw data in delimited text:
//
//   data = header {case}
//   header = name {name}                    p names, p from 2 to kMaxTableVariables
//   case = value {value}                    p values
//   value = number | missing                missing = "" | "NA" | "NaN" | "nan" | "."
//
// Pearson's r streams: Welford's update of the means and co-moments in
// extended precision, memory p x p whatever the number of cases. Ranks
// (Spearman) and pairwise pairs need every value, so they keep the columns
// and compute each pair in two passes.
#include "matrix/data_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string_view>
#include <tuple>

#include "core/error.h"
#include "core/types.h"
#include "matrix/delimited_text.h"
#include "matrix/number_syntax.h"

namespace qalt {
namespace {

constexpr std::size_t kMinCases = 3;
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

// Co-moments of complete cases, updated one case at a time.
class StreamingPearson {
 public:
  explicit StreamingPearson(std::size_t p) : p_(p), mean_(p), delta_(p), comoment_(p * (p + 1) / 2) {}

  void Add(const std::vector<double>& x) {
    ++n_;
    const Extended n = static_cast<Extended>(n_);
    for (std::size_t i = 0; i < p_; ++i) {
      delta_[i] = x[i] - mean_[i];
      mean_[i] += delta_[i] / n;
    }
    Extended* c = comoment_.data();
    for (std::size_t i = 0; i < p_; ++i) {
      const Extended di = delta_[i];
      for (std::size_t j = i; j < p_; ++j) *c++ += di * (x[j] - mean_[j]);
    }
  }

  std::size_t count() const { return n_; }
  Extended Comoment(std::size_t i, std::size_t j) const {
    if (i > j) std::swap(i, j);
    return comoment_[i * p_ - i * (i - 1) / 2 + (j - i)];
  }

 private:
  std::size_t p_;
  std::size_t n_ = 0;
  std::vector<Extended> mean_, delta_, comoment_;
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
      : reader_(source, delimiter, kMaxTableVariables), commaPoint_(delimiter != ','), options_(options) {}

  void Read(MatrixStore& store);

 private:
  bool KeepsColumns() const { return options_.pairwise || options_.method == CorrelationMethod::Spearman; }
  void ReadHeader();
  void ReadCase(const Record& record);
  std::string Label(std::size_t k) const { return VariableLabel(names_[k], k); }
  void CheckColumns() const;
  TReal2DArray ListwisePearson() const;
  TReal2DArray FromColumns();
  double PairCorrelation(std::size_t i, std::size_t j, std::size_t& used) const;

  DelimitedReader reader_;
  bool commaPoint_;
  DataOptions options_;
  std::vector<std::string> names_;
  std::size_t p_ = 0;
  std::vector<ColumnSummary> summaries_;
  std::vector<double> values_;                // one case's values
  std::vector<std::vector<double>> columns_;  // when kept: every case, missing as NaN
  std::optional<StreamingPearson> pearson_;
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
  if (KeepsColumns()) {
    columns_.resize(p_);
  } else {
    pearson_.emplace(p_);
  }
}

void DataReader::ReadCase(const Record& record) {
  if (record.size != p_) {
    throw TableLineError(record.line, std::to_string(record.size) + " cells, but the header names " +
                                          std::to_string(p_) + " variables");
  }
  bool complete = true;
  for (std::size_t k = 0; k < p_; ++k) {
    const Cell& cell = record[k];
    double& value = values_[k];
    if (IsMissing(cell)) {
      value = kMissing;
      complete = false;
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
    ColumnSummary& s = summaries_[k];
    ++s.count;
    s.min = std::min(s.min, value);
    s.max = std::max(s.max, value);
  }
  complete_ += complete ? 1 : 0;
  if (!KeepsColumns()) {
    if (complete) pearson_->Add(values_);
  } else if (complete || options_.pairwise) {
    for (std::size_t k = 0; k < p_; ++k) columns_[k].push_back(values_[k]);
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

TReal2DArray DataReader::ListwisePearson() const {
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
  for (std::size_t k = 0; k < columns_[i].size(); ++k) {
    if (std::isnan(columns_[i][k]) || std::isnan(columns_[j][k])) continue;
    x.push_back(columns_[i][k]);
    y.push_back(columns_[j][k]);
  }
  used = x.size();
  if (used < kMinCases) {
    throw TableError("The variables " + Label(i) + " and " + Label(j) + " share " + std::to_string(used) +
                     " cases; at least " + std::to_string(kMinCases) + " are needed");
  }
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

TReal2DArray DataReader::FromColumns() {
  // Listwise, every pair shares the same cases: each column is ranked once.
  if (!options_.pairwise) {
    for (std::vector<double>& column : columns_) column = Ranks(column);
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
  while (reader_.Next(record)) ReadCase(record);
  CheckColumns();
  caseCount_ = complete_;
  TReal2DArray matrix = KeepsColumns() ? FromColumns() : ListwisePearson();
  store.MatrixOrder = static_cast<std::int32_t>(p_);
  store.CorrMatrix = std::move(matrix);
  store.VariableNames = std::move(names_);
  store.CaseCount = static_cast<std::int64_t>(caseCount_);
}

}  // namespace

void ReadData(ByteSource& source, char delimiter, const DataOptions& options, MatrixStore& store) {
  DataReader(source, delimiter, options).Read(store);
}

}  // namespace qalt
