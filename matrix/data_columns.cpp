#include "matrix/data_columns.h"

#include <set>

#include "core/error.h"
#include "matrix/byte_source.h"
#include "matrix/delimited_text.h"
#include "matrix/input_file.h"
#include "matrix/number_syntax.h"

namespace qalt {

std::vector<DataColumn> ScanDataColumns(std::string_view bytes) {
  MemoryByteSource look(bytes);
  const char delimiter = FirstLineDelimiter(look).value_or(',');
  const bool commaPoint = delimiter != ',';
  MemoryByteSource source(bytes);
  DelimitedReader reader(source, delimiter, kMaxTableVariables);
  Record record;
  if (!reader.Next(record) || record.size < 2) {
    throw Error(ErrorKind::TableFormat, "The data file holds no table of two columns or more");
  }
  std::vector<DataColumn> columns(record.size);
  std::vector<std::set<double>> distinct(record.size);
  bool header = false;
  for (std::size_t k = 0; k < record.size; ++k) header = header || !IsCellNumber(record[k].text, commaPoint);
  const auto take = [&](const Record& line) {
    for (std::size_t k = 0; k < columns.size() && k < line.size; ++k) {
      DataColumn& column = columns[k];
      const std::string_view text = line[k].text;
      if (IsMissingCell(text)) continue;
      const bool first = column.present++ == 0;
      if (!IsCellNumber(text, commaPoint)) {
        if (column.firstText.empty()) {
          column.firstText = std::string(text);
          column.firstTextLine = line.line;
        }
        // A column of text from its first value on (labels, groups); a
        // number column with a stray cell stays one, for the reader to
        // name the cell.
        if (first) column.numeric = false;
        continue;
      }
      if (distinct[k].size() <= kCountedCategories) distinct[k].insert(ConvertDataNumber(text));
    }
  };
  if (header) {
    for (std::size_t k = 0; k < record.size; ++k) columns[k].name = DecodeName(record[k].text);
  } else {
    take(record);
  }
  while (reader.Next(record)) take(record);
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k].categories = distinct[k].size();
  return columns;
}

}  // namespace qalt
