/*
 * Takes input from a path, standard input or memory to the reader for its format. Looking for a
 * delimiter, testing the first token and parsing each consume bytes, so an Input opens a new
 * ByteSource at the start of the data for each pass. Load dispatches on the format, and a guess
 * may already fill the store while it decides. Standard input cannot be reopened, so it is
 * gathered into a string and then handled like bytes in memory, except for a matrix file, which
 * goes straight to its own reader.
 */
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

// A source opened afresh for each pass over the input.
class Input {
 public:
  virtual ~Input() = default;
  virtual std::unique_ptr<ByteSource> Open() const = 0;
  // For a look at the first line or token only.
  virtual std::unique_ptr<ByteSource> OpenProbe() const { return Open(); }
};

class FileInput final : public Input {
 public:
  explicit FileInput(const std::string& path) : path_(path) {}
  std::unique_ptr<ByteSource> Open() const override { return std::make_unique<FileByteSource>(path_); }
  std::unique_ptr<ByteSource> OpenProbe() const override {
    return std::make_unique<FileByteSource>(path_, FileByteSource::kProbeBufferBytes);
  }

 private:
  // A reference, not a copy: the path must outlive this object. In LoadInput the object is a
  // temporary that ends with the call to Load.
  const std::string& path_;
};

class BytesInput final : public Input {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  std::unique_ptr<ByteSource> Open() const override { return std::make_unique<MemoryByteSource>(bytes_); }

 private:
  std::string_view bytes_;
};

// A first line without a delimiter, as in a table of one column, falls back to the comma. The
// temporary source lives until the whole expression has been evaluated.
char DelimiterOf(const Input& input) { return FirstLineDelimiter(*input.OpenProbe()).value_or(','); }

void ReadQalt(const Input& input, MatrixStore& store) {
  const std::unique_ptr<ByteSource> source = input.Open();
  LoadMatrixSource(*source, store);
}

// HeaderlessTableRead is kept apart from Table because the store is already filled and nothing is
// left to read.
enum class Guessed { Qalt, Table, HeaderlessTableRead };

// (a), (b) and (c) of the guess; a headerless square table under (a) is
// read into `store` while it is recognised.
Guessed Guess(const Input& input, MatrixStore& store) {
  const std::optional<char> delimiter = FirstLineDelimiter(*input.OpenProbe());
  const FirstToken first = FirstTokenKind(*input.OpenProbe());
  // (b) covers only files that failed before; a file of separators has order 0.
  if (first == FirstToken::None) return Guessed::Qalt;
  if (first == FirstToken::Other) return delimiter ? Guessed::Table : Guessed::Qalt;
  // This needs a full Open, as the whole input must be read to decide. On false, LoadGuessed
  // starts again from the first byte with ReadQalt.
  if (delimiter && ReadNumbersOnlyTable(*input.Open(), *delimiter, store)) {
    return Guessed::HeaderlessTableRead;
  }
  return Guessed::Qalt;
}

void LoadGuessed(const Input& input, MatrixStore& store) {
  switch (Guess(input, store)) {
    case Guessed::Qalt: return ReadQalt(input, store);
    case Guessed::Table: return ReadTable(*input.Open(), DelimiterOf(input), store);
    case Guessed::HeaderlessTableRead: return;
  }
}

void Load(const Input& input, InputFormat format, const DataOptions& options, MatrixStore& store) {
  try {
    switch (format) {
      case InputFormat::Guess: return LoadGuessed(input, store);
      case InputFormat::Qalt: return ReadQalt(input, store);
      case InputFormat::Table: return ReadTable(*input.Open(), DelimiterOf(input), store);
      case InputFormat::Data: return ReadData(*input.Open(), DelimiterOf(input), options, store);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace

void LoadInput(const std::string& path, InputFormat format, const DataOptions& options, MatrixStore& store) {
  Load(FileInput(path), format, options, store);
}

void LoadStandardInput(InputFormat format, const DataOptions& options, MatrixStore& store) {
  if (format == InputFormat::Qalt) return LoadMatrixStandardInput(store);
  std::string bytes;
  // The string grows outside Load, so running out of memory needs its own translation here.
  try {
    FileByteSource source(FileByteSource::StandardInput{});
    // An empty window ends the loop. The view is appended before Skip moves the source past it.
    for (std::string_view view = source.Window(); !view.empty(); view = source.Window()) {
      bytes += view;
      source.Skip(view.size());
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
  LoadInputBytes(bytes, format, options, store);
}

void LoadInputBytes(std::string_view bytes, InputFormat format, const DataOptions& options,
                    MatrixStore& store) {
  Load(BytesInput(bytes), format, options, store);
}

InputFormat GuessedFormat(std::string_view bytes) {
  // Guess may store a headerless table as it recognises one; the scratch store takes that result
  // and is discarded.
  MatrixStore scratch;
  return Guess(BytesInput(bytes), scratch) == Guessed::Qalt ? InputFormat::Qalt : InputFormat::Table;
}

}  // namespace qalt
