// A correlation matrix in delimited text:
//
//   table    = [header] row {row}              N rows
//   header   = [corner] name {name}            N names; the corner may be empty
//   row      = [name] number {number}          N numbers
//
// The first record is a header when a cell after its first is not a number
// (an empty or quoted cell included) or its first cell is empty (a corner);
// a quoted number is a number only among the values (csv.QUOTE_ALL);
// a first cell that alone is a name is the first row's name. The rows carry names when the first cell
// of the first row is not a number, or when the header has an empty corner
// or one cell fewer than the rows. Where both name the variables they must
// agree.
#include "matrix/table_reader.h"

#include <map>
#include <optional>
#include <utility>

#include "core/error.h"
#include "matrix/decimal_value.h"
#include "matrix/delimited_text.h"
#include "matrix/number_syntax.h"
#include "matrix/plain_case.h"

namespace qalt {
namespace {

std::string Quoted(std::string_view bytes) { return "\"" + EchoedCell(bytes) + "\""; }

struct Table {
  TReal2DArray rows;
  std::vector<std::string> names;  // empty when the table names no variable
  bool named = false;              // a header or a column of names
};

class TableReader {
 public:
  TableReader(ByteSource& source, char delimiter)
      : reader_(source, delimiter, kMaxTableVariables + 1), commaPoint_(delimiter != ',') {}

  Table Read();
  // Whether the reading failed on a Ctrl-Z byte after a whole square table
  // of numbers and nothing else.
  bool WholeNumbersOnlyTableBeforeMark() const {
    return reader_.MetEndOfDataMark() && !header_ && !rowNames_ && order_ >= 2 &&
           table_.rows.size() == order_;
  }

 private:
  bool IsNumber(const Cell& cell) const { return !cell.quoted && IsCellNumber(cell.text, commaPoint_); }
  bool IsHeader(const Record& record) const;
  void TakeHeader(const Record& header);
  void TakeRow(const Record& row);
  void TakePlainRows();
  std::size_t TakePlainRow(const char* at, const char* end, long long line);
  double ValueOf(const Record& row, std::size_t k) const;
  void CheckRowName(std::string_view nameBytes, long long line);
  void CheckNamesDistinct() const;
  void NameUnnamedVariables();

  DelimitedReader reader_;
  bool commaPoint_;
  Table table_;
  std::size_t width_ = 0;  // cells per row
  std::size_t order_ = 0;
  bool rowNames_ = false;
  bool header_ = false;
  long long headerLine_ = 0;
  std::size_t headerCorner_ = 0;      // 1 when the header has a corner cell
  std::vector<long long> nameLines_;  // where each row name stands
  long long firstRowLine_ = 0;
  long long widthLine_ = 0;          // the line whose cells set the width
  std::vector<double> plainValues_;  // a plain row's values until the row is taken
};

bool TableReader::IsHeader(const Record& record) const {
  if (record[0].text.empty()) return true;
  for (std::size_t k = 1; k < record.size; ++k) {
    if (!IsNumber(record[k])) return true;
  }
  return false;
}

Table TableReader::Read() {
  Record record;
  if (!reader_.Next(record)) throw TableError("The table holds no values");
  Record header;
  if (IsHeader(record)) {
    header_ = true;
    headerLine_ = record.line;
    std::swap(header, record);
    if (!reader_.Next(record)) throw TableLineError(headerLine_, "a header, but no rows of values");
  }
  // A corner fixes the width; otherwise the first row does.
  const bool corner = header_ && header[0].text.empty();
  width_ = corner ? header.size : record.size;
  widthLine_ = corner ? headerLine_ : record.line;
  firstRowLine_ = record.line;
  rowNames_ = corner || !IsNumber(record[0]) || (header_ && header.size + 1 == width_);
  order_ = width_ - (rowNames_ ? 1 : 0);
  if (order_ > static_cast<std::size_t>(kMaxTableVariables)) throw TooManyVariablesError(record.line);
  if (order_ == 0) throw TableLineError(record.line, "names, but no values");
  if (header_) TakeHeader(header);
  do {
    TakeRow(record);
    TakePlainRows();
  } while (reader_.Next(record));
  if (table_.rows.size() < order_) {
    throw TableError("The table ends after " + std::to_string(table_.rows.size()) +
                     " rows of values, but has " + std::to_string(order_) +
                     " columns; a correlation matrix is square");
  }
  CheckNamesDistinct();
  NameUnnamedVariables();
  table_.named = header_ || rowNames_;
  return std::move(table_);
}

void TableReader::TakeHeader(const Record& header) {
  headerCorner_ = header.size == width_ && rowNames_ ? 1 : 0;
  if (header.size - headerCorner_ != order_) {
    throw TableLineError(headerLine_, "the header names " + std::to_string(header.size - headerCorner_) +
                                          " variables, but line " + std::to_string(firstRowLine_) + " has " +
                                          std::to_string(order_) + " values");
  }
  for (std::size_t k = headerCorner_; k < header.size; ++k)
    table_.names.push_back(DecodeName(header[k].text));
}

void TableReader::TakeRow(const Record& row) {
  if (row.size != width_) {
    throw TableLineError(row.line, std::to_string(row.size) + " cells, but line " +
                                       std::to_string(widthLine_) + " has " + std::to_string(width_));
  }
  if (table_.rows.size() == order_) {
    throw TableLineError(row.line, "more rows than the " + std::to_string(order_) +
                                       " columns of values; a correlation matrix is square");
  }
  if (rowNames_) CheckRowName(row[0].text, row.line);
  std::vector<double>& values = table_.rows.emplace_back(order_);
  for (std::size_t k = 0; k < order_; ++k) values[k] = ValueOf(row, k);
}

double TableReader::ValueOf(const Record& row, std::size_t k) const {
  const std::size_t column = k + (rowNames_ ? 1 : 0);
  const Cell& cell = row[column];
  const auto where = [&](std::string_view what) {
    return TableCellError(row.line, static_cast<long long>(column + 1),
                          Quoted(cell.text) + " " + std::string(what));
  };
  if (!IsCellNumber(cell.text, commaPoint_)) throw where("is not a number");
  try {
    return ConvertCellNumber(cell.text);
  } catch (const Error&) {
    throw where("is beyond the range of a double");
  }
}

void TableReader::CheckRowName(std::string_view nameBytes, long long line) {
  const std::string name = DecodeName(nameBytes);
  const std::size_t i = table_.rows.size();
  if (!header_) {
    table_.names.push_back(name);
    nameLines_.push_back(line);
  } else if (name != table_.names[i]) {
    const std::string rowName =
        name.empty() ? "the row's empty name" : "the row's name \"" + Echoed(name) + "\"";
    const std::string& headerName = table_.names[i];
    const std::string headerCell = headerName.empty()
                                       ? "the header's empty column " + std::to_string(i + headerCorner_ + 1)
                                       : "the header's name \"" + Echoed(headerName) + "\"";
    throw TableCellError(line, 1,
                         rowName + " differs from " + headerCell + " for variable " + std::to_string(i + 1));
  }
}

// The rows that follow in view while they are plain, read straight from the
// bytes as Next and TakeRow would read them: a name where the rows have
// one (bare, or quoted without quotes or line ends inside), then unquoted
// cells that ShortDoubleAtStart reads whole, spaces around them, one line
// end. A line of any other kind, one not whole in view, a row too many or a
// blank line is left to Next, which reads it, or fails on it, as always.
void TableReader::TakePlainRows() {
  for (;;) {
    const std::string_view window = reader_.Window();
    const char* const begin = window.data();
    const char* const end = begin + window.size();
    const char* at = begin;
    std::size_t lines = 0;
    for (long long line = reader_.NextLine(); table_.rows.size() < order_; ++line, ++lines) {
      const std::size_t taken = TakePlainRow(at, end, line);
      if (taken == 0) break;
      at += taken;
    }
    if (lines == 0) return;
    reader_.SkipLines(static_cast<std::size_t>(at - begin), lines);
  }
}

namespace {

constexpr char kQuote = '"';
// A longer cell, spaces included, goes the general way, which knows the
// limit of a cell.
constexpr std::size_t kMaxPlainCellBytes = 64;

class PlainLine {
 public:
  PlainLine(const char* at, const char* end, char delimiter)
      : start_(at), at_(at), end_(end), delimiter_(delimiter) {}
  bool IsSpace(char c) const { return c == ' ' || (c == '\t' && delimiter_ != '\t'); }
  void SkipSpaces() {
    while (at_ != end_ && IsSpace(*at_)) ++at_;
  }
  // A name cell and the delimiter after it: its bytes, or nothing when it
  // is not plain.
  std::optional<std::string_view> Name() {
    const char* const cell = at_;
    SkipSpaces();
    const char* const first = at_;
    std::string_view name;
    if (at_ != end_ && *at_ == kQuote) {
      const char* close = ++at_;
      while (close != end_ && *close != kQuote && *close != '\r' && *close != '\n') ++close;
      if (close == end_ || *close != kQuote || close + 1 == end_ || close[1] == kQuote) return std::nullopt;
      name = std::string_view(at_, static_cast<std::size_t>(close - at_));
      at_ = close + 1;
      SkipSpaces();
    } else {
      while (at_ != end_ && *at_ != delimiter_ && *at_ != '\r' && *at_ != '\n' && *at_ != kQuote) ++at_;
      const char* last = at_;
      while (last != first && IsSpace(last[-1])) --last;
      name = std::string_view(first, static_cast<std::size_t>(last - first));
    }
    if (at_ == end_ || *at_ != delimiter_ || static_cast<std::size_t>(at_ - cell) > kMaxPlainCellBytes) {
      return std::nullopt;
    }
    ++at_;
    return name;
  }
  // A number cell and the delimiter after it, or the line end after the
  // last; false when it is not plain.
  bool Number(bool commaPoint, bool last, double& value) {
    const char* const cell = at_;
    SkipSpaces();
    const std::optional<ShortDouble> number =
        ShortDoubleAtStart(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), commaPoint);
    if (!number) return false;
    at_ += number->length;
    SkipSpaces();
    if (at_ == end_ || static_cast<std::size_t>(at_ - cell) > kMaxPlainCellBytes) return false;
    value = number->value;
    if (!last) return *at_++ == delimiter_;
    const std::size_t lineEnd = WholeLineEnd(at_, end_);
    at_ += lineEnd;
    return lineEnd != 0;
  }
  std::size_t Length() const { return static_cast<std::size_t>(at_ - start_); }

 private:
  const char* start_;
  const char* at_;
  const char* end_;
  char delimiter_;
};

}  // namespace

// One plain row from `at`, added; its length with its line end, or 0 (and
// nothing added) when it is not plain.
std::size_t TableReader::TakePlainRow(const char* at, const char* end, long long line) {
  PlainLine plain(at, end, reader_.Delimiter());
  std::optional<std::string_view> name;
  if (rowNames_ && !(name = plain.Name())) return 0;
  plainValues_.resize(order_);
  for (std::size_t k = 0; k < order_; ++k) {
    if (!plain.Number(commaPoint_, k + 1 == order_, plainValues_[k])) return 0;
  }
  if (name) CheckRowName(*name, line);  // only now: it records the name
  table_.rows.emplace_back(plainValues_);
  return plain.Length();
}

// Empty names stand for unnamed variables and may repeat.
void TableReader::CheckNamesDistinct() const {
  std::map<std::string_view, std::size_t> seen;
  for (std::size_t k = 0; k < table_.names.size(); ++k) {
    const std::string& name = table_.names[k];
    if (name.empty()) continue;
    const auto [first, inserted] = seen.emplace(name, k);
    if (inserted) continue;
    const std::string what = "the name \"" + Echoed(name) + "\" is repeated";
    if (header_) {
      throw TableCellError(
          headerLine_, static_cast<long long>(k + headerCorner_ + 1),
          what + " (first in column " + std::to_string(first->second + headerCorner_ + 1) + ")");
    }
    throw TableCellError(nameLines_[k], 1,
                         what + " (first on line " + std::to_string(nameLines_[first->second]) + ")");
  }
}

// Where some variables have names, one without is named by the column of
// its values ("column 3"), which no other may then have: its number alone
// could be another's name.
void TableReader::NameUnnamedVariables() {
  std::map<std::string, std::size_t> named;
  for (std::size_t k = 0; k < table_.names.size(); ++k) {
    if (!table_.names[k].empty()) named.emplace(table_.names[k], k);
  }
  if (named.empty()) return;
  const std::size_t firstValueColumn = rowNames_ ? 2 : 1;
  for (std::size_t k = 0; k < table_.names.size(); ++k) {
    if (!table_.names[k].empty()) continue;
    const std::string name = "column " + std::to_string(k + firstValueColumn);
    if (const auto other = named.find(name); other != named.end()) {
      const std::string what = "variable " + std::to_string(k + 1) +
                               " has no name, and the name it would be given, \"" + name +
                               "\", is variable " + std::to_string(other->second + 1) + "'s";
      if (header_) throw TableCellError(headerLine_, static_cast<long long>(k + headerCorner_ + 1), what);
      throw TableCellError(nameLines_[k], 1, what);
    }
    table_.names[k] = name;
  }
}

void Fill(Table table, MatrixStore& store) {
  store.MatrixOrder = static_cast<std::int32_t>(table.rows.size());
  store.CorrMatrix = std::move(table.rows);
  bool anyName = false;
  for (const std::string& name : table.names) anyName = anyName || !name.empty();
  store.VariableNames = anyName ? std::move(table.names) : std::vector<std::string>{};
  store.CaseCount.reset();
  store.CasesRead.reset();
  store.Missing.reset();
  store.ReadingNotes.clear();
  store.DataColumns.clear();
}

}  // namespace

void ReadTable(ByteSource& source, char delimiter, MatrixStore& store) {
  Fill(TableReader(source, delimiter).Read(), store);
}

bool ReadNumbersOnlyTable(ByteSource& source, char delimiter, MatrixStore& store) {
  Table table;
  TableReader reader(source, delimiter);
  try {
    table = reader.Read();
  } catch (const Error&) {
    // Such a table is no matrix file: the Ctrl-Z byte after it is refused
    // as in any table, rather than the file read by the other rules.
    if (reader.WholeNumbersOnlyTableBeforeMark()) throw;
    return false;
  }
  if (table.named || table.rows.size() < 2) return false;
  Fill(std::move(table), store);
  return true;
}

}  // namespace qalt
