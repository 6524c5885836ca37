#include "matrix/input_file.h"

#include <memory>
#include <new>
#include <optional>

#include "core/error.h"
#include "matrix/byte_source.h"
#include "matrix/data_reader.h"
#include "matrix/delimited_text.h"
#include "matrix/matrix_reader.h"
#include "matrix/number_syntax.h"
#include "matrix/table_reader.h"
#include "matrix/unicode_text.h"

namespace qalt {
namespace {

// Commas and semicolons do not separate here, so the text "1;0.5 2" gives the first token "1;0.5".
bool IsSeparator(int byte) { return byte >= 0x00 && byte <= 0x20; }

enum class FirstToken { None, Integer, Other };

// The first token by the matrix-file rules: none (order 0), one that converts
// as an order, or one that fails to.
FirstToken FirstTokenKind(ByteSource& source) {
  while (source.Peek() != ByteSource::kEndOfData && IsSeparator(source.Peek())) source.Advance();
  if (source.Peek() == ByteSource::kEndOfData) return FirstToken::None;
  OrderTokenBuilder token;
  for (int byte = source.Peek(); byte != ByteSource::kEndOfData && !IsSeparator(byte); byte = source.Peek()) {
    token.Add(static_cast<char>(byte));
    source.Advance();
  }
  // Only the success of the conversion matters and its value is dropped. Exceptions other than
  // Error pass through to the caller.
  try {
    token.Convert();
    return FirstToken::Integer;
  } catch (const Error&) {
    return FirstToken::Other;
  }
}

using Pass = InputDescriptor::Pass;

// The input behind the passes of one load.
class Input {
 public:
  virtual ~Input() = default;
  // One pass at a time, in the order of the calls.
  virtual std::unique_ptr<ByteSource> Open(Pass pass) const = 0;
  // Whether a pass costs no more than reading the bytes again.
  virtual bool ReadsAgain() const = 0;
};

class DescriptorInput final : public Input {
 public:
  explicit DescriptorInput(InputDescriptor& input) : input_(input) {}
  std::unique_ptr<ByteSource> Open(Pass pass) const override { return input_.Read(pass); }
  bool ReadsAgain() const override { return input_.ReadsAgain(); }

 private:
  InputDescriptor& input_;
};

class BytesInput final : public Input {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  std::unique_ptr<ByteSource> Open(Pass) const override { return std::make_unique<MemoryByteSource>(bytes_); }
  bool ReadsAgain() const override { return true; }

 private:
  std::string_view bytes_;
};

// The text of a UTF-16 or UTF-32 input, as UTF-8.
class DecodedInput final : public Input {
 public:
  DecodedInput(const Input& raw, const UnicodeEncoding& encoding) : raw_(raw), encoding_(encoding) {}
  std::unique_ptr<ByteSource> Open(Pass pass) const override {
    return std::make_unique<DecodedSource>(raw_.Open(pass), encoding_);
  }
  bool ReadsAgain() const override { return raw_.ReadsAgain(); }

 private:
  const Input& raw_;
  UnicodeEncoding encoding_;
};

std::optional<UnicodeEncoding> UnicodeEncodingOfInput(const Input& input) {
  return UnicodeEncodingOf(input.Open(Pass::Look)->View());
}

char DelimiterOf(const Input& input) { return FirstLineDelimiter(*input.Open(Pass::Look)).value_or(','); }

// A matrix file is 8-bit text, whatever mark it begins with; one that does
// not read because it is UTF-16 or UTF-32 is told why.
void ReadQalt(const Input& input, MatrixStore& store) {
  const std::unique_ptr<ByteSource> source = input.Open(Pass::Last);
  const std::optional<UnicodeEncoding> unicode = UnicodeEncodingOf(source->View());
  try {
    LoadMatrixSource(*source, store);
  } catch (const Error& e) {
    if (!unicode) throw;
    throw e.WithCause(MatrixFileInUnicodeCause(*unicode));
  }
}

// The delimiter is looked for before the real read begins: a stream's
// last pass leaves nothing to look at.
void ReadDelimitedTable(const Input& input, MatrixStore& store) {
  const char delimiter = DelimiterOf(input);
  ReadTable(*input.Open(Pass::Last), delimiter, store);
}

void ReadDataFile(const Input& input, const DataOptions& options, MatrixStore& store) {
  const char delimiter = DelimiterOf(input);
  // Pairwise Pearson with no value missing is the listwise result, which
  // streams: an input that reads again is read first without keeping the
  // cases, and again, keeping them, only from a value missing on.
  const bool streamsFirst = options.pairwise && options.method == CorrelationMethod::Pearson;
  if (streamsFirst && input.ReadsAgain() &&
      ReadCompleteData(*input.Open(Pass::Trial), delimiter, options, store)) {
    return;
  }
  ReadData(*input.Open(Pass::Last), delimiter, options, store);
}

// HeaderlessTableRead is kept apart from Table because the store is already filled and nothing is
// left to read.
enum class Guessed { Qalt, Table, HeaderlessTableRead };

// (a), (b) and (c) of the guess; a headerless square table under (a) is
// read into `store` while it is recognised.
Guessed Guess(const Input& input, MatrixStore& store) {
  const std::optional<char> delimiter = FirstLineDelimiter(*input.Open(Pass::Look));
  const FirstToken first = FirstTokenKind(*input.Open(Pass::Look));
  // (b) covers only files that failed before; a file of separators has order 0.
  if (first == FirstToken::None) return Guessed::Qalt;
  if (first == FirstToken::Other) return delimiter ? Guessed::Table : Guessed::Qalt;
  if (delimiter && ReadNumbersOnlyTable(*input.Open(Pass::Trial), *delimiter, store)) {
    return Guessed::HeaderlessTableRead;
  }
  return Guessed::Qalt;
}

// The guess is made on the text; a matrix file is read from the bytes.
void LoadGuessed(const Input& text, const Input& raw, MatrixStore& store) {
  switch (Guess(text, store)) {
    case Guessed::Qalt: return ReadQalt(raw, store);
    case Guessed::Table: return ReadDelimitedTable(text, store);
    case Guessed::HeaderlessTableRead: return;
  }
}

void LoadText(const Input& text, const Input& raw, InputFormat format, const DataOptions& options,
              MatrixStore& store) {
  switch (format) {
    case InputFormat::Guess: return LoadGuessed(text, raw, store);
    case InputFormat::Qalt: return ReadQalt(raw, store);
    case InputFormat::Table: return ReadDelimitedTable(text, store);
    case InputFormat::Data: return ReadDataFile(text, options, store);
  }
}

void Load(const Input& input, InputFormat format, const DataOptions& options, MatrixStore& store) {
  try {
    if (format == InputFormat::Qalt) return ReadQalt(input, store);
    if (const std::optional<UnicodeEncoding> unicode = UnicodeEncodingOfInput(input)) {
      return LoadText(DecodedInput(input, *unicode), input, format, options, store);
    }
    LoadText(input, input, format, options, store);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace

void LoadInput(const std::string& path, InputFormat format, const DataOptions& options, MatrixStore& store) {
  InputDescriptor input(path);
  LoadInputFrom(input, format, options, store);
}

void LoadStandardInput(InputFormat format, const DataOptions& options, MatrixStore& store) {
  InputDescriptor input(InputDescriptor::StandardInput{});
  LoadInputFrom(input, format, options, store);
}

void LoadInputFrom(InputDescriptor& input, InputFormat format, const DataOptions& options,
                   MatrixStore& store) {
  Load(DescriptorInput(input), format, options, store);
}

void LoadInputBytes(std::string_view bytes, InputFormat format, const DataOptions& options,
                    MatrixStore& store) {
  Load(BytesInput(bytes), format, options, store);
}

InputFormat GuessedFormat(std::string_view bytes) {
  MatrixStore scratch;
  const BytesInput raw(bytes);
  const std::optional<UnicodeEncoding> unicode = UnicodeEncodingOf(bytes);
  const Guessed guessed = unicode ? Guess(DecodedInput(raw, *unicode), scratch) : Guess(raw, scratch);
  return guessed == Guessed::Qalt ? InputFormat::Qalt : InputFormat::Table;
}

}  // namespace qalt
