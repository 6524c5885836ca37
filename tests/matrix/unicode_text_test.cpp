// Tables and raw data saved as "Unicode text" (UTF-16 or UTF-32 with a
// byte-order mark) read as the same text in UTF-8 does; a matrix file in
// either keeps its reading rules and is told why it does not read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "matrix/input_file.h"
#include "reader_test_support.h"

namespace qalt {
namespace {

using testing_support::FailsWith;
using testing_support::FailsWithInvalidNumericInput;

enum class Unit { Utf16, Utf32 };
enum class Order { Little, Big };

struct Encoding {
  const char* name;
  Unit unit;
  Order order;
};

constexpr Encoding kEncodings[] = {
    {"UTF-16LE", Unit::Utf16, Order::Little},
    {"UTF-16BE", Unit::Utf16, Order::Big},
    {"UTF-32LE", Unit::Utf32, Order::Little},
    {"UTF-32BE", Unit::Utf32, Order::Big},
};

void Append(std::string& bytes, char32_t unit, int size, Order order) {
  for (int k = 0; k < size; ++k) {
    const int shift = 8 * (order == Order::Little ? k : size - 1 - k);
    bytes += static_cast<char>((unit >> shift) & 0xFF);
  }
}

// `text` (code points below U+10000 and above it alike) in `encoding`,
// after its byte-order mark.
std::string Encoded(std::u32string_view text, const Encoding& encoding) {
  std::string bytes;
  const int size = encoding.unit == Unit::Utf16 ? 2 : 4;
  Append(bytes, 0xFEFF, size, encoding.order);
  for (char32_t c : text) {
    if (encoding.unit == Unit::Utf16 && c >= 0x10000) {
      Append(bytes, 0xD800 + ((c - 0x10000) >> 10), 2, encoding.order);
      Append(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, encoding.order);
    } else {
      Append(bytes, c, size, encoding.order);
    }
  }
  return bytes;
}

MatrixStore Read(std::string_view bytes, InputFormat format) {
  MatrixStore store;
  LoadInputBytes(bytes, format, {}, store);
  return store;
}

struct Text {
  const char* what;
  std::u32string_view text;
  std::string_view utf8;  // the same text
  InputFormat format;
};

// A spreadsheet's "Unicode text" is tab-separated with CR LF; names beyond
// ASCII and beyond the 16-bit plane.
constexpr Text kTexts[] = {
    {"a table, guessed", U"\tрост\tвес\r\nрост\t1\t0,5\r\nвес\t0,5\t1\r\n",
     "\tрост\tвес\r\nрост\t1\t0,5\r\nвес\t0,5\t1\r\n", InputFormat::Guess},
    {"a headerless table, guessed", U"1,0.6,0.2\n0.6,1,0.5\n0.2,0.5,1\n", "1,0.6,0.2\n0.6,1,0.5\n0.2,0.5,1\n",
     InputFormat::Guess},
    {"raw data", U"x\t\U0001D465\tz\r\n1\t2\t3\r\n2\t2\t1\r\n3\t5\t4\r\n4\t4\t2\r\n",
     "x\t\U0001D465\tz\r\n1\t2\t3\r\n2\t2\t1\r\n3\t5\t4\r\n4\t4\t2\r\n", InputFormat::Data},
};

TEST(UnicodeText, TablesAndDataReadAsTheirUtf8Text) {
  for (const Text& t : kTexts) {
    const MatrixStore expected = Read(t.utf8, t.format);
    for (const Encoding& encoding : kEncodings) {
      const MatrixStore got = Read(Encoded(t.text, encoding), t.format);
      EXPECT_EQ(got.MatrixOrder, expected.MatrixOrder) << t.what << " in " << encoding.name;
      EXPECT_EQ(got.CorrMatrix, expected.CorrMatrix) << t.what << " in " << encoding.name;
      EXPECT_EQ(got.VariableNames, expected.VariableNames) << t.what << " in " << encoding.name;
      EXPECT_EQ(got.CaseCount, expected.CaseCount) << t.what << " in " << encoding.name;
    }
  }
}

TEST(UnicodeText, GuessesAreMadeOnTheText) {
  for (const Encoding& encoding : kEncodings) {
    EXPECT_EQ(GuessedFormat(Encoded(U",a,b\na,1,0.5\nb,0.5,1\n", encoding)), InputFormat::Table)
        << encoding.name;
    EXPECT_EQ(GuessedFormat(Encoded(U"2\n1 0.5\n0.5 1\n", encoding)), InputFormat::Qalt) << encoding.name;
  }
}

// Bytes that are no text in the encoding, and an end within a character,
// are told by line and byte; a reader's own error before them comes first.
TEST(UnicodeText, BytesThatAreNoTextSayWhere) {
  const Encoding utf16le = kEncodings[0];
  const std::string loneSurrogate =
      Encoded(U"a\tb\n1\t2\n", utf16le) + std::string("\x00\xDC", 2) + Encoded(U"3\t4\n", utf16le).substr(2);
  EXPECT_TRUE(
      FailsWith([&] { Read(loneSurrogate, InputFormat::Data); }, ErrorKind::TableFormat,
                "Line 3: byte 19 of the file is not UTF-16LE text, which its byte-order mark announces"));
  const std::string cutShort = Encoded(U"a\tb\n1\t2\n3\t4\n", utf16le) + "\x33";
  EXPECT_TRUE(FailsWith([&] { Read(cutShort, InputFormat::Data); }, ErrorKind::TableFormat,
                        "Line 4: the file ends within a UTF-16LE character"));
  const std::string badCellFirst = Encoded(U"a\tb\n1\tx\n", utf16le) + std::string("\x00\xDC", 2);
  EXPECT_TRUE(FailsWith([&] { Read(badCellFirst, InputFormat::Data); }, ErrorKind::TableFormat,
                        "Line 2, column 2: \"x\" in variable \"b\" is not a number"));
}

// The matrix-file rules read bytes: the mark is part of the order token, as
// always, and the cause names the encoding.
TEST(UnicodeText, AMatrixFileKeepsItsRulesAndIsToldWhy) {
  for (const Encoding& encoding : kEncodings) {
    const std::string bytes = Encoded(U"2\r\n1 0.5\r\n0.5 1\r\n", encoding);
    for (InputFormat format : {InputFormat::Guess, InputFormat::Qalt}) {
      EXPECT_TRUE(FailsWithInvalidNumericInput([&] { Read(bytes, format); })) << encoding.name;
      try {
        Read(bytes, format);
      } catch (const Error& e) {
        EXPECT_EQ(e.cause(),
                  std::string("The file is ") + encoding.name +
                      " text (it begins with that byte-order mark), and a matrix file is read as 8-bit "
                      "text: save it as plain text (ANSI or UTF-8).")
            << encoding.name;
      }
    }
  }
}

}  // namespace
}  // namespace qalt
