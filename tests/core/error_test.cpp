#include "core/error.h"

#include <gtest/gtest.h>

namespace qalt {
namespace {

TEST(IoErrorMessage, NamedCodesAndTheRest) {
  // clang-format off
  const struct { int code; const char* text; } cases[] = {
      {2, "File not found"},        {3, "Invalid filename"},
      {4, "Too many open files"},   {5, "File access denied"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},
      {0, "I/O error 0"},           {1, "I/O error 1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Error e = IoError(c.code);
    EXPECT_EQ(e.message(), c.text) << c.code;
    EXPECT_EQ(e.ioCode(), c.code);
    EXPECT_EQ(e.kind(), ErrorKind::InputOutput);
  }
}

TEST(DisplayedMessage, FullStopOnlyAfterCharactersBeyondThePoint) {
  // clang-format off
  const struct { const char* message; const char* shown; } cases[] = {
      {"Range check error", "Range check error."},
      {"I/O error 32", "I/O error 32."},  // digits come after "."
      {"Cannot open file /tmp/a/", "Cannot open file /tmp/a/."},  // "/" is 0x2F
      {"Done.", "Done."},
      {"Stop!", "Stop!"},                 // "!" is before "."
      {"(x)", "(x)"},
      {"a-", "a-"},                       // "-" is 0x2D
      {"", ""},
      {"Ошибка", "Ошибка."},              // Cyrillic letters come after "."
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(DisplayedMessage(c.message), c.shown) << c.message;
}

TEST(Errors, MessagesAndKinds) {
  EXPECT_EQ(RangeCheckError().message(), "Range check error");
  EXPECT_EQ(FloatOverflowError().message(), "Floating point overflow");
  EXPECT_EQ(FloatInvalidError().message(), "Invalid floating point operation");
  EXPECT_EQ(FloatDivideByZeroError().message(), "Floating point division by zero");
  EXPECT_EQ(OutOfMemoryError().message(), "Out of memory");
  EXPECT_EQ(CannotOpenFileError("/x/y.txt").message(), "Cannot open file /x/y.txt");
  EXPECT_EQ(TextCapacityError().message(), "Text exceeds memo capacity");
  EXPECT_EQ(CannotCreateFileError("/r/a.txt").message(), "Cannot create file /r/a.txt");
  EXPECT_EQ(StreamWriteError().message(), "Stream write error");
  EXPECT_EQ(OrderTooLargeError(300).kind(), ErrorKind::OrderTooLarge);
  EXPECT_EQ(OrderTooLargeError(300).message(), "Matrix order 300 exceeds the largest supported order, 256");
  EXPECT_EQ(RangeCheckError().ioCode(), 0);
}

TEST(Errors, SystemErrorGoesBesideTheMessage) {
  const Error refused = CannotCreateFileError("/r/a.txt", 13).WithCause("why");
  EXPECT_EQ(refused.message(), "Cannot create file /r/a.txt");
  EXPECT_EQ(refused.systemError(), 13);
  EXPECT_EQ(refused.cause(), "why");
  EXPECT_EQ(refused.ioCode(), 0);
  EXPECT_EQ(CannotCreateFileError("/r/a.txt").systemError(), 0);
}

}  // namespace
}  // namespace qalt
