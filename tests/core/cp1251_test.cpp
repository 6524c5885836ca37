#include "core/cp1251.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include "core/error.h"

namespace qalt {
namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The C library's own converter, as an independent reading of the code page.
std::string IconvDecode(char byte) {
  const iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "?";
  char out[8];
  char* in = &byte;
  char* outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  const bool ok = iconv(converter, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  return ok ? std::string(out, outPtr) : "?";
}

TEST(Cp1251, EveryByteRoundTrips) {
  const std::string bytes = AllBytes();
  const std::string text = DecodeCp1251(bytes);
  EXPECT_FALSE(FindUnencodable(text));
  EXPECT_EQ(EncodeCp1251(text), bytes);
}

TEST(Cp1251, DecodesAsTheCodePageDefines) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::string expected = b == 0x98 ? "\u0098" : IconvDecode(byte);
    EXPECT_EQ(DecodeCp1251(std::string(1, byte)), expected) << "byte " << b;
  }
  EXPECT_EQ(DecodeCp1251("\xCA\xCC\xCE KMO"), "КМО KMO");
  EXPECT_EQ(DecodeCp1251(""), "");
}

TEST(Cp1251, FindsTheFirstUnencodableCharacter) {
  // clang-format off
  const struct {
    const char* text;
    char32_t codePoint;
    std::size_t byteOffset;
  } cases[] = {
      {"a中b中", 0x4E2D, 1},
      {"ё😀", 0x1F600, 2},
      {"\u0085", 0x0085, 0},           // a C1 control that the code page lacks
      {"ab\xC3", 0xFFFD, 2},           // truncated sequence
      {"\xC0\xAF", 0xFFFD, 0},         // overlong "/"
      {"x\xED\xA0\x80", 0xFFFD, 1},    // a surrogate
      {"\x80", 0xFFFD, 0},             // continuation byte alone
      {"\xF4\x90\x80\x80", 0xFFFD, 0}, // beyond U+10FFFF
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto bad = FindUnencodable(c.text);
    ASSERT_TRUE(bad) << c.text;
    EXPECT_EQ(bad->codePoint, c.codePoint) << c.text;
    EXPECT_EQ(bad->byteOffset, c.byteOffset) << c.text;
  }
  EXPECT_FALSE(FindUnencodable("€№ЁёҐґ\u00A0"));
}

TEST(Cp1251, EncodingRefusesInsteadOfReplacing) {
  try {
    EncodeCp1251("Таблица 中");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Unencodable);
    EXPECT_EQ(e.message(), "The text holds the character U+4E2D (中), which Windows-1251 cannot hold");
  }
  std::string out = "x";
  const auto bad = AppendCp1251("ab\u0085c", out);
  ASSERT_TRUE(bad);
  EXPECT_EQ(out, "xab");
  EXPECT_EQ(DescribeCharacter(bad->codePoint), "the character U+0085");
  EXPECT_EQ(DescribeCharacter(0x1F600), "the character U+1F600 (😀)");
}

}  // namespace
}  // namespace qalt
