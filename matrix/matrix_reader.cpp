// The reading rules of a correlation-matrix file, over any byte source:
//
//   file      = order-line {row}
//   order-line= order-token rest-of-line
//   row       = N real-tokens rest-of-line     (tokens may span lines)
//   separator = any byte 0x00 .. 0x20 but the end-of-data mark
//   token     = every byte above 0x20 up to the next separator, read whole
//   line end  = CR [LF] | LF
//
// A number asked for when only separators remain reads as zero, so a file
// that stops early fills the rest of the matrix with zeros.
#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "matrix/byte_source.h"
#include "matrix/decimal_value.h"
#include "matrix/matrix_reader.h"
#include "matrix/matrix_store.h"
#include "matrix/number_syntax.h"
#include "matrix/plain_rows.h"

namespace qalt {
namespace {

constexpr int kCarriageReturn = 0x0D;
constexpr int kLineFeed = 0x0A;

// The end-of-data mark never gets here: the source shows it as kEndOfData.
bool IsSeparator(int byte) { return byte >= 0x00 && byte <= 0x20; }
// A byte of View(), which still shows the mark: it ends a token as a separator does.
bool EndsToken(char byte) { return static_cast<unsigned char>(byte) <= 0x20; }

// Passes over separators a view at a time; false when the end of data
// follows them.
bool SkipSeparators(ByteSource& source) {
  for (;;) {
    const std::string_view view = source.View();
    if (view.empty()) return false;
    std::size_t passed = 0;
    while (passed < view.size() && EndsToken(view[passed]) && view[passed] != kEndOfDataMark) ++passed;
    source.Consume(passed);
    if (passed < view.size()) return view[passed] != kEndOfDataMark;
  }
}

// The token at the start of the view when a byte after it is in view too
// and it is short enough to convert as it is; consumed. Nothing otherwise,
// and nothing consumed.
std::optional<std::string_view> TakeTokenInView(ByteSource& source) {
  const std::string_view view = source.View().substr(0, RealTokenBuilder::kVerbatimBytes + 1);
  const auto end = std::find_if(view.begin(), view.end(), EndsToken);
  if (end == view.end()) return std::nullopt;
  const std::string_view token = view.substr(0, static_cast<std::size_t>(end - view.begin()));
  source.Consume(token.size());
  return token;
}

// Feeds the next token, however long, to `builder`; the byte that ends it
// stays unread. False when nothing but separators remains.
template <typename Builder>
bool ReadToken(ByteSource& source, Builder& builder) {
  if (!SkipSeparators(source)) return false;
  for (;;) {
    const int byte = source.Peek();
    if (byte == ByteSource::kEndOfData || IsSeparator(byte)) return true;
    builder.Add(static_cast<char>(byte));
    source.Advance();
  }
}

// Consumes everything up to and including the next line end: a CR with the
// LF right after it, a CR alone or an LF alone. Stops early at the end of data.
void SkipToNextLine(ByteSource& source) {
  for (;;) {
    const int byte = source.Peek();
    if (byte == ByteSource::kEndOfData) return;
    source.Advance();
    if (byte == kLineFeed) return;
    if (byte == kCarriageReturn) {
      if (source.Peek() == kLineFeed) source.Advance();
      return;
    }
  }
}

std::int32_t ReadOrder(ByteSource& source) {
  OrderTokenBuilder token;
  return ReadToken(source, token) ? token.Convert() : 0;
}

// A short decimal that ends at a separator in view, consumed; converted as
// ConvertRealToken would.
std::optional<double> TakeShortDecimalInView(ByteSource& source) {
  const std::string_view view = source.View();
  const std::optional<ShortDouble> decimal = ShortDoubleAtStart(view);
  if (!decimal || decimal->length == view.size() || !EndsToken(view[decimal->length])) return std::nullopt;
  source.Consume(decimal->length);
  return decimal->value;
}

// Most tokens are short decimals and convert straight from the buffer; the
// rest convert from there too when they lie whole in it, and one that runs
// past it, or a very long one, goes through the builder.
double ReadReal(ByteSource& source) {
  if (!SkipSeparators(source)) return 0.0;
  if (const std::optional<double> value = TakeShortDecimalInView(source)) return *value;
  if (const std::optional<std::string_view> token = TakeTokenInView(source)) return ConvertRealToken(*token);
  RealTokenBuilder token;
  ReadToken(source, token);
  return token.Convert();
}

// Refused before anything is allocated, so a tiny file with a huge order
// cannot exhaust memory.
void CheckOrder(std::int32_t order) {
  if (order < 0) throw RangeCheckError();
  if (order > kMaxMatrixOrder) throw OrderTooLargeError(order);
}

// The plain rows from row `first` on in view (see ReadPlainRows), read and
// consumed; how many. (Shared among threads they were slower at every order
// a matrix file holds, as soon as the machine is busy.)
std::size_t TakePlainRows(ByteSource& source, std::size_t first, TReal2DArray& matrix) {
  const PlainRows read = ReadPlainRows(source.Window(), first, matrix);
  source.Skip(read.bytes);
  return read.rows;
}

// Resizing keeps what both sizes share, yet every value is then read anew,
// so a successful load leaves a fresh N x N matrix: each row either whole
// from a plain line, or token by token.
void ReadRows(ByteSource& source, std::int32_t order, TReal2DArray& matrix) {
  const auto n = static_cast<std::size_t>(order);
  matrix.resize(n);
  for (std::vector<double>& row : matrix) row.resize(n);
  for (std::size_t row = 0; row < n;) {
    row += TakePlainRows(source, row, matrix);
    if (row == n) break;
    for (double& value : matrix[row]) value = ReadReal(source);
    SkipToNextLine(source);
    ++row;
  }
}

void ReadMatrix(ByteSource& source, MatrixStore& store) {
  // The format names no variables and counts no cases.
  store.VariableNames.clear();
  store.CaseCount.reset();
  store.CasesRead.reset();
  store.Missing.reset();
  store.ReadingNotes.clear();
  store.DataColumns.clear();
  store.MatrixOrder = ReadOrder(source);
  CheckOrder(store.MatrixOrder);
  SkipToNextLine(source);
  ReadRows(source, store.MatrixOrder, store.CorrMatrix);
}

template <typename Source, typename Input>
void LoadFrom(const Input& input, MatrixStore& store) {
  try {
    Source source(input);  // a file is closed when this goes, on every path
    ReadMatrix(source, store);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace

void LoadMatrixSource(ByteSource& source, MatrixStore& store) {
  try {
    ReadMatrix(source, store);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

void LoadMatrixFile(const std::string& path, MatrixStore& store) { LoadFrom<FileByteSource>(path, store); }

void LoadMatrixStandardInput(MatrixStore& store) {
  LoadFrom<FileByteSource>(FileByteSource::StandardInput{}, store);
}

void LoadMatrixBytes(std::string_view bytes, MatrixStore& store) { LoadFrom<MemoryByteSource>(bytes, store); }

}  // namespace qalt
