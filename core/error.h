#pragma once
// The one error type of the system. A failure carries its message text
// exactly as users see it (UTF-8) and, for input/output errors, its code.

#include <exception>
#include <string>
#include <string_view>

namespace qalt {

enum class ErrorKind {
  InputOutput,    // with a code: 2, 3, 4, 5, 106 or the system's number
  RangeCheck,     // a negative order, a size beyond the addressable range
  OrderTooLarge,  // an order above the largest the computation covers
  FloatOverflow,
  FloatInvalid,
  FloatDivideByZero,
  OutOfMemory,
  CannotOpenFile,    // the data view could not open the chosen file
  TextCapacity,      // the data view cannot take the whole text
  CannotCreateFile,  // Save could not create or replace the file
  StreamWrite,       // Save could not write every byte
  Unencodable,       // text holds a character Windows-1251 cannot hold
  Usage,             // a command line the tool does not understand
  TableFormat,       // a delimited table or data file that does not read
  TooManyVariables,  // a table or data file beyond the largest number of variables
  DoubtfulResult,    // a result warned of, which the user asked to fail the run
  Refused,           // a factorability check that the matrix does not allow
  Unsettled,         // a value that certified arithmetic could not decide within its budget
  MissingModule,     // a part of the program, loaded when first needed, that cannot be loaded
};

class Error : public std::exception {
 public:
  Error(ErrorKind kind, std::string message, int ioCode = 0);

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  // The input/output code; 0 for every kind but InputOutput.
  int ioCode() const noexcept { return ioCode_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // Why it happened, in a plain sentence or two, when more can be said than
  // the message: it comes after the message, which never changes for it.
  const std::string& cause() const noexcept { return cause_; }
  Error WithCause(std::string cause) const;
  // The system's error number (errno) behind a file that could not be
  // created, for a window to say why; 0 when none is known. The message and
  // the cause do not depend on it.
  int systemError() const noexcept { return systemError_; }
  Error WithSystemError(int number) const;

 private:
  ErrorKind kind_;
  std::string message_;
  int ioCode_;
  std::string cause_;
  int systemError_ = 0;
};

// The largest order of a matrix file, and of the computation by each of its
// engines (cofactor indices fit 8 bits).
inline constexpr int kMaxMatrixOrder = 256;

// The most variables a delimited table or a data file may have. A matrix
// file keeps kMaxMatrixOrder; larger orders, up to this one, are computed
// from the double inverse with certified bounds only.
inline constexpr int kMaxTableVariables = 4096;

// The text of input/output error `code`: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 106 "Invalid
// numeric input", any other n "I/O error n".
std::string IoErrorMessage(int code);

Error IoError(int code);
Error RangeCheckError();  // "Range check error"
Error OrderTooLargeError(long long order);
Error FloatOverflowError();                          // "Floating point overflow"
Error FloatInvalidError();                           // "Invalid floating point operation"
Error FloatDivideByZeroError();                      // "Floating point division by zero"
Error OutOfMemoryError();                            // "Out of memory"
Error CannotOpenFileError(std::string_view path);    // "Cannot open file %s"
Error TextCapacityError();                           // "Text exceeds memo capacity"
Error CannotCreateFileError(std::string_view path);  // "Cannot create file %s"
// The same, with the system's error number behind it (an argument, so that
// errno is read before anything else may change it).
Error CannotCreateFileError(std::string_view path, int systemError);
Error StreamWriteError();  // "Stream write error"

// Delimited tables and data files. Lines and columns count from 1.
Error TableError(std::string_view what);                                        // what
Error TableLineError(long long line, std::string_view what);                    // "Line L: what"
Error TableCellError(long long line, long long column, std::string_view what);  // "Line L, column C: what"
Error TooManyVariablesError(long long line);
// An order beyond every input's, which the computation does not cover.
Error BeyondComputationError(long long order);
// "`what` cannot be settled to three decimals", for a value of a large matrix.
Error UnsettledValueError(std::string_view what);
// "Cannot load the module `path`", for a part of the program that is loaded
// when first needed; the cause says why.
Error ModuleLoadError(std::string_view path, std::string_view why);

// What the user sees of a message: a full stop is appended when the last
// character comes after "." in character order. The same rule serves the
// desktop error box and the command-line tool.
std::string DisplayedMessage(std::string_view message);

}  // namespace qalt
