// Delimited text, byte by byte:
//
//   file     = [byte-order mark] {record}
//   record   = cell {delimiter cell} line-end     a line with nothing on it is no record
//   cell     = {space} quoted {space} | bare
//   quoted   = '"' {byte but '"' | '""'} '"'     line ends inside belong to the cell
//   bare     = {byte but delimiter, CR, LF}       spaces around it are dropped
//   line-end = CR LF | CR | LF | end of data
//   space    = " ", and the tab where it is no delimiter
#include "matrix/delimited_text.h"

#include "core/cp1251.h"
#include "core/error.h"

namespace qalt {
namespace {

constexpr int kCarriageReturn = 0x0D;
constexpr int kLineFeed = 0x0A;
constexpr int kQuote = '"';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool EndsRecord(int byte) {
  return byte == ByteSource::kEndOfData || byte == kCarriageReturn || byte == kLineFeed;
}

bool IsBlank(const Record& record) { return record.size == 1 && !record[0].quoted && record[0].text.empty(); }

void TrimTrailingSpaces(std::string& text, int delimiter) {
  while (!text.empty() && (text.back() == ' ' || (text.back() == '\t' && delimiter != '\t'))) {
    text.pop_back();
  }
}

// The length of the UTF-8 sequence that `lead` begins, 0 for a byte that
// begins none.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const int length = SequenceLength(lead);
    if (length == 0 || k + length > text.size()) return false;
    for (int m = 1; m < length; ++m) {
      if ((static_cast<unsigned char>(text[k + m]) & 0xC0) != 0x80) return false;
    }
    const auto second = static_cast<unsigned char>(length > 1 ? text[k + 1] : 0x80);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    k += length;
  }
  return true;
}

}  // namespace

DelimitedReader::DelimitedReader(ByteSource& source, char delimiter, std::size_t maxCells)
    : source_(source), delimiter_(static_cast<unsigned char>(delimiter)), maxCells_(maxCells) {
  source_.SkipPrefix(kByteOrderMark);
}

bool DelimitedReader::Next(Record& record) {
  for (;;) {
    if (source_.Peek() == ByteSource::kEndOfData) {
      RefuseEndOfDataMark(1);
      return false;
    }
    record.size = 0;
    record.line = line_;
    for (;;) {
      Cell& cell = NewCell(record);
      if (ReadCell(cell, record.size) != delimiter_) break;
    }
    ConsumeLineEnd();
    if (!IsBlank(record)) return true;
  }
}

Cell& DelimitedReader::NewCell(Record& record) {
  if (record.size == maxCells_) throw TooManyVariablesError(record.line);
  if (record.size == record.cells.size()) record.cells.emplace_back();
  Cell& cell = record.cells[record.size++];
  cell.text.clear();
  cell.quoted = false;
  return cell;
}

void DelimitedReader::Append(Cell& cell, int byte, std::size_t column) {
  if (cell.text.size() == kMaxCellBytes) {
    throw TableCellError(line_, static_cast<long long>(column),
                         "a cell of more than " + std::to_string(kMaxCellBytes) + " bytes");
  }
  cell.text += static_cast<char>(byte);
}

void DelimitedReader::SkipSpaces() {
  while (IsSpace(source_.Peek())) source_.Advance();
}

// Reads one cell; returns the byte after it, unread: the delimiter, a line
// end or the end of data.
int DelimitedReader::ReadCell(Cell& cell, std::size_t column) {
  SkipSpaces();
  if (source_.Peek() == kQuote) {
    ReadQuoted(cell, column);
    SkipSpaces();
    const int after = source_.Peek();
    if (after != delimiter_ && !EndsRecord(after)) {
      throw TableCellError(line_, static_cast<long long>(column), "text after the closing quote");
    }
  } else {
    for (int byte = source_.Peek(); byte != delimiter_ && !EndsRecord(byte); byte = source_.Peek()) {
      Append(cell, byte, column);
      source_.Advance();
    }
    TrimTrailingSpaces(cell.text, delimiter_);
  }
  const int after = source_.Peek();
  if (after == delimiter_) source_.Advance();
  if (after == ByteSource::kEndOfData) RefuseEndOfDataMark(column);
  return after;
}

// The source shows a Ctrl-Z byte as the end of data, with the bytes from it
// on still in view; at the physical end nothing is.
void DelimitedReader::RefuseEndOfDataMark(std::size_t column) {
  if (source_.View().empty()) return;
  metEndOfDataMark_ = true;
  throw TableCellError(line_, static_cast<long long>(column),
                       "a Ctrl-Z byte (0x1A); a table or data file ends only at its end");
}

void DelimitedReader::ReadQuoted(Cell& cell, std::size_t column) {
  const long long startLine = line_;
  cell.quoted = true;
  source_.Advance();  // the opening quote
  for (;;) {
    const int byte = source_.Peek();
    if (byte == ByteSource::kEndOfData) {
      RefuseEndOfDataMark(column);
      throw TableCellError(startLine, static_cast<long long>(column), "a quote that is never closed");
    }
    source_.Advance();
    if (byte == kQuote) {
      if (source_.Peek() != kQuote) return;
      source_.Advance();  // a doubled quote stands for one
    } else if (byte == kLineFeed || (byte == kCarriageReturn && source_.Peek() != kLineFeed)) {
      ++line_;
    }
    Append(cell, byte, column);
  }
}

void DelimitedReader::ConsumeLineEnd() {
  const int byte = source_.Peek();
  if (byte == ByteSource::kEndOfData) return;
  source_.Advance();
  if (byte == kCarriageReturn && source_.Peek() == kLineFeed) source_.Advance();
  ++line_;
}

namespace {

struct DelimiterCounts {
  std::size_t tabs = 0, semicolons = 0, commas = 0;
  void Add(int byte) {
    tabs += byte == '\t';
    semicolons += byte == ';';
    commas += byte == ',';
  }
  std::optional<char> Delimiter() const {
    if (tabs > 0) return '\t';
    if (semicolons > 0) return ';';
    if (commas > 0) return ',';
    return std::nullopt;
  }
};

}  // namespace

std::optional<char> FirstLineDelimiter(ByteSource& source) {
  source.SkipPrefix(kByteOrderMark);
  DelimiterCounts outsideQuotes, firstPhysicalLine;
  bool quoted = false, inFirstPhysicalLine = true;
  for (int byte = source.Peek(); byte != ByteSource::kEndOfData; byte = source.Peek()) {
    const bool lineEnd = byte == kCarriageReturn || byte == kLineFeed;
    if (!quoted && lineEnd) break;
    source.Advance();
    inFirstPhysicalLine = inFirstPhysicalLine && !lineEnd;
    if (inFirstPhysicalLine) firstPhysicalLine.Add(byte);
    if (byte == kQuote) quoted = !quoted;
    if (!quoted) outsideQuotes.Add(byte);
  }
  return quoted ? firstPhysicalLine.Delimiter() : outsideQuotes.Delimiter();
}

std::string DecodeName(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : DecodeCp1251(bytes);
}

std::string Echoed(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const auto next = static_cast<unsigned char>(k + 1 < text.size() ? text[k + 1] : 0);
    if (byte < 0x20 || byte == 0x7F) {
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // a C1 control character
      shown += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
      ++k;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string EchoedCell(std::string_view bytes) { return Echoed(DecodeName(bytes)); }

}  // namespace qalt
