// A correlation matrix in delimited text:
//
//   table    = [header] row {row}              N rows
//   header   = [corner] name {name}            N names; the corner may be empty
//   row      = [name] number {number}          N numbers
//
// The first record is a header when a cell after its first is not a number
// (an empty or quoted cell included) or its first cell is empty (a corner);
// a first cell that alone is a name is the first row's name. The rows carry names when the first cell
// of the first row is not a number, or when the header has an empty corner
// or one cell fewer than the rows. Where both name the variables they must
// agree.
#include "matrix/table_reader.h"

#include <map>
#include <utility>

#include "core/error.h"
#include "matrix/delimited_text.h"
#include "matrix/number_syntax.h"

namespace qalt {
namespace {

std::string Quoted(std::string_view bytes) { return "\"" + DecodeName(bytes) + "\""; }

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

 private:
  bool IsNumber(const Cell& cell) const { return !cell.quoted && IsCellNumber(cell.text, commaPoint_); }
  bool IsHeader(const Record& record) const;
  void TakeHeader(const Record& header);
  void TakeRow(const Record& row);
  double ValueOf(const Record& row, std::size_t k) const;
  void CheckRowName(const Record& row);
  void CheckNamesDistinct() const;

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
  long long widthLine_ = 0;  // the line whose cells set the width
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
  } while (reader_.Next(record));
  if (table_.rows.size() < order_) {
    throw TableError("The table ends after " + std::to_string(table_.rows.size()) +
                     " rows of values, but has " + std::to_string(order_) +
                     " columns; a correlation matrix is square");
  }
  CheckNamesDistinct();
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
  if (rowNames_) CheckRowName(row);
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
  if (!IsNumber(cell)) throw where("is not a number");
  try {
    return ConvertCellNumber(cell.text);
  } catch (const Error&) {
    throw where("is beyond the range of a double");
  }
}

void TableReader::CheckRowName(const Record& row) {
  const std::string name = DecodeName(row[0].text);
  const std::size_t i = table_.rows.size();
  if (!header_) {
    table_.names.push_back(name);
    nameLines_.push_back(row.line);
  } else if (name != table_.names[i]) {
    const std::string rowName = name.empty() ? "the row's empty name" : "the row's name \"" + name + "\"";
    const std::string& headerName = table_.names[i];
    const std::string headerCell = headerName.empty()
                                       ? "the header's empty column " + std::to_string(i + headerCorner_ + 1)
                                       : "the header's name \"" + headerName + "\"";
    throw TableCellError(row.line, 1,
                         rowName + " differs from " + headerCell + " for variable " + std::to_string(i + 1));
  }
}

// Empty names stand for unnamed variables and may repeat.
void TableReader::CheckNamesDistinct() const {
  std::map<std::string_view, std::size_t> seen;
  for (std::size_t k = 0; k < table_.names.size(); ++k) {
    const std::string& name = table_.names[k];
    if (name.empty()) continue;
    const auto [first, inserted] = seen.emplace(name, k);
    if (inserted) continue;
    const std::string what = "the name \"" + name + "\" is repeated";
    if (header_) {
      throw TableCellError(
          headerLine_, static_cast<long long>(k + headerCorner_ + 1),
          what + " (first in column " + std::to_string(first->second + headerCorner_ + 1) + ")");
    }
    throw TableCellError(nameLines_[k], 1,
                         what + " (first on line " + std::to_string(nameLines_[first->second]) + ")");
  }
}

void Fill(Table table, MatrixStore& store) {
  store.MatrixOrder = static_cast<std::int32_t>(table.rows.size());
  store.CorrMatrix = std::move(table.rows);
  bool anyName = false;
  for (const std::string& name : table.names) anyName = anyName || !name.empty();
  store.VariableNames = anyName ? std::move(table.names) : std::vector<std::string>{};
  store.CaseCount.reset();
  store.Missing.reset();
}

}  // namespace

void ReadTable(ByteSource& source, char delimiter, MatrixStore& store) {
  Fill(TableReader(source, delimiter).Read(), store);
}

bool ReadNumbersOnlyTable(ByteSource& source, char delimiter, MatrixStore& store) {
  Table table;
  try {
    table = TableReader(source, delimiter).Read();
  } catch (const Error&) {
    return false;
  }
  if (table.named || table.rows.size() < 2) return false;
  Fill(std::move(table), store);
  return true;
}

}  // namespace qalt
