#pragma once
// Delimited text as spreadsheets, R and pandas write it (comma-, semicolon-
// or tab-separated), read as a stream of records in memory bounded by the
// longest record allowed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/byte_source.h"

namespace qalt {

struct Cell {
  std::string text;     // without its quotes; a doubled quote inside is one
  bool quoted = false;  // written in quotes: a name in a table's header or first column
};

// One record's cells; the vector keeps its cells (and their buffers) from
// record to record, `size` says how many belong to this one.
struct Record {
  std::vector<Cell> cells;
  std::size_t size = 0;
  long long line = 0;  // where the record begins, from 1
  const Cell& operator[](std::size_t k) const { return cells[k]; }
};

class DelimitedReader {
 public:
  static constexpr std::size_t kMaxCellBytes = 4096;

  // Skips a UTF-8 byte-order mark. A record of more than `maxCells` cells
  // fails with TooManyVariablesError, before its cells are kept.
  DelimitedReader(ByteSource& source, char delimiter, std::size_t maxCells);

  // The next record that is not blank; false at the physical end. Throws
  // TableCellError for a cell that does not read and for a Ctrl-Z byte,
  // which ends only a matrix file: here it would drop the rest unseen.
  bool Next(Record& record);

  // For a caller that reads plain records straight from the bytes: the bytes
  // in view from the next record on, and the consumption of `lines` whole
  // lines of them that it has read, their line ends included. Such lines
  // hold no quote.
  std::string_view Window() { return source_.Window(); }
  void SkipLines(std::size_t bytes, std::size_t lines) {
    source_.Skip(bytes);
    line_ += static_cast<long long>(lines);
  }
  // The line that the next record would begin on.
  long long NextLine() const { return line_; }
  // Whether Next() failed on a Ctrl-Z byte.
  bool MetEndOfDataMark() const { return metEndOfDataMark_; }
  char Delimiter() const { return static_cast<char>(delimiter_); }

 private:
  int ReadCell(Cell& cell, std::size_t column);
  void ReadQuoted(Cell& cell, std::size_t column);
  void RefuseEndOfDataMark(std::size_t column);
  void Append(Cell& cell, int byte, std::size_t column);
  bool IsSpace(int byte) const { return byte == ' ' || (byte == '\t' && delimiter_ != '\t'); }
  void SkipSpaces();
  void ConsumeLineEnd();
  Cell& NewCell(Record& record);

  ByteSource& source_;
  int delimiter_;
  std::size_t maxCells_;
  long long line_ = 1;
  bool metEndOfDataMark_ = false;
};

// The delimiter of the first line (outside quotes): the tab if it holds
// one, else the semicolon, else the comma; none when it holds none of them.
// A quote that is never closed leaves the first line as it stands, quotes
// and all, so that the table's reader can say where the quote begins.
std::optional<char> FirstLineDelimiter(ByteSource& source);

// A name as UTF-8: text that is valid UTF-8 is kept, anything else is read
// as Windows-1251.
std::string DecodeName(std::string_view bytes);

// UTF-8 text as a message shows it: control characters escaped, \x00 to
// \x1f and \x7f, \u0080 to \u009f, so that none reaches a terminal raw.
std::string Echoed(std::string_view text);

// A cell's bytes as a message shows them: decoded as a name, then Echoed.
std::string EchoedCell(std::string_view bytes);

}  // namespace qalt
