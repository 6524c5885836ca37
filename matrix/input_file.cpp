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

namespace qalt {
namespace {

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
};

class DescriptorInput final : public Input {
 public:
  explicit DescriptorInput(InputDescriptor& input) : input_(input) {}
  std::unique_ptr<ByteSource> Open(Pass pass) const override { return input_.Read(pass); }

 private:
  InputDescriptor& input_;
};

class BytesInput final : public Input {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  std::unique_ptr<ByteSource> Open(Pass) const override { return std::make_unique<MemoryByteSource>(bytes_); }

 private:
  std::string_view bytes_;
};

char DelimiterOf(const Input& input) { return FirstLineDelimiter(*input.Open(Pass::Look)).value_or(','); }

void ReadQalt(const Input& input, MatrixStore& store) {
  const std::unique_ptr<ByteSource> source = input.Open(Pass::Last);
  LoadMatrixSource(*source, store);
}

// The delimiter is looked for before the real read begins: a stream's
// last pass leaves nothing to look at.
void ReadDelimitedTable(const Input& input, MatrixStore& store) {
  const char delimiter = DelimiterOf(input);
  ReadTable(*input.Open(Pass::Last), delimiter, store);
}

void ReadDataFile(const Input& input, const DataOptions& options, MatrixStore& store) {
  const char delimiter = DelimiterOf(input);
  ReadData(*input.Open(Pass::Last), delimiter, options, store);
}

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

void LoadGuessed(const Input& input, MatrixStore& store) {
  switch (Guess(input, store)) {
    case Guessed::Qalt: return ReadQalt(input, store);
    case Guessed::Table: return ReadDelimitedTable(input, store);
    case Guessed::HeaderlessTableRead: return;
  }
}

void Load(const Input& input, InputFormat format, const DataOptions& options, MatrixStore& store) {
  try {
    switch (format) {
      case InputFormat::Guess: return LoadGuessed(input, store);
      case InputFormat::Qalt: return ReadQalt(input, store);
      case InputFormat::Table: return ReadDelimitedTable(input, store);
      case InputFormat::Data: return ReadDataFile(input, options, store);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace

void LoadInput(const std::string& path, InputFormat format, const DataOptions& options, MatrixStore& store) {
  InputDescriptor input(path);
  Load(DescriptorInput(input), format, options, store);
}

void LoadStandardInput(InputFormat format, const DataOptions& options, MatrixStore& store) {
  InputDescriptor input(InputDescriptor::StandardInput{});
  Load(DescriptorInput(input), format, options, store);
}

void LoadInputBytes(std::string_view bytes, InputFormat format, const DataOptions& options,
                    MatrixStore& store) {
  Load(BytesInput(bytes), format, options, store);
}

InputFormat GuessedFormat(std::string_view bytes) {
  MatrixStore scratch;
  return Guess(BytesInput(bytes), scratch) == Guessed::Qalt ? InputFormat::Qalt : InputFormat::Table;
}

}  // namespace qalt
