#include "core/error.h"

#include <utility>

namespace qalt {

Error::Error(ErrorKind kind, std::string message, int ioCode)
    : kind_(kind), message_(std::move(message)), ioCode_(ioCode) {}

Error Error::WithCause(std::string cause) const {
  Error explained = *this;
  explained.cause_ = std::move(cause);
  return explained;
}

Error Error::WithSystemError(int number) const {
  Error explained = *this;
  explained.systemError_ = number;
  return explained;
}

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

Error IoError(int code) { return Error(ErrorKind::InputOutput, IoErrorMessage(code), code); }
Error RangeCheckError() { return Error(ErrorKind::RangeCheck, "Range check error"); }

Error OrderTooLargeError(long long order) {
  return Error(ErrorKind::OrderTooLarge, "Matrix order " + std::to_string(order) +
                                             " exceeds the largest supported order, " +
                                             std::to_string(kMaxMatrixOrder));
}

Error FloatOverflowError() { return Error(ErrorKind::FloatOverflow, "Floating point overflow"); }
Error FloatInvalidError() { return Error(ErrorKind::FloatInvalid, "Invalid floating point operation"); }
Error FloatDivideByZeroError() {
  return Error(ErrorKind::FloatDivideByZero, "Floating point division by zero");
}
Error OutOfMemoryError() { return Error(ErrorKind::OutOfMemory, "Out of memory"); }

Error CannotOpenFileError(std::string_view path) {
  return Error(ErrorKind::CannotOpenFile, "Cannot open file " + std::string(path));
}
Error TextCapacityError() { return Error(ErrorKind::TextCapacity, "Text exceeds memo capacity"); }
Error CannotCreateFileError(std::string_view path) {
  return Error(ErrorKind::CannotCreateFile, "Cannot create file " + std::string(path));
}
Error CannotCreateFileError(std::string_view path, int systemError) {
  return CannotCreateFileError(path).WithSystemError(systemError);
}
Error StreamWriteError() { return Error(ErrorKind::StreamWrite, "Stream write error"); }

Error TableError(std::string_view what) { return Error(ErrorKind::TableFormat, std::string(what)); }
Error TableLineError(long long line, std::string_view what) {
  return TableError("Line " + std::to_string(line) + ": " + std::string(what));
}
Error TableCellError(long long line, long long column, std::string_view what) {
  return TableError("Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                    std::string(what));
}
Error TooManyVariablesError(long long line) {
  return Error(ErrorKind::TooManyVariables, "Line " + std::to_string(line) + ": more than " +
                                                std::to_string(kMaxTableVariables) + " variables; at most " +
                                                std::to_string(kMaxTableVariables) + " are supported");
}
Error BeyondComputationError(long long order) {
  return Error(ErrorKind::OrderTooLarge, std::to_string(order) + " variables: more than " +
                                             std::to_string(kMaxTableVariables) +
                                             " variables are not supported by the computation");
}
Error UnsettledValueError(std::string_view what) {
  return Error(ErrorKind::Unsettled, std::string(what) + " cannot be settled to three decimals");
}
Error ModuleLoadError(std::string_view path, std::string_view why) {
  return Error(ErrorKind::MissingModule, "Cannot load the module " + std::string(path))
      .WithCause(std::string(why));
}

namespace {

// The code point of the last UTF-8 character of a non-empty text. Only its
// order relative to "." matters, and every multi-byte character comes after
// it, so a malformed tail still compares correctly.
char32_t LastCodePoint(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  if (lead < 0x80) return lead;
  return 0x80;  // any non-ASCII character: after "."
}

}  // namespace

std::string DisplayedMessage(std::string_view message) {
  std::string shown(message);
  if (!message.empty() && LastCodePoint(message) > U'.') shown += '.';
  return shown;
}

}  // namespace qalt
