#include "core/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "core/error.h"
#include "core/utf8.h"

namespace qalt {

namespace {

// The characters of the bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98 (0x98 undefined)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// The byte of a character, or -1 when the code page has none.
int Cp1251Byte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // The Cyrillic block in alphabetical order covers half the table; the rest
  // is searched, since only 64 characters are left.
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(c - 0x0410 + 0xC0);
  const auto* found = std::find(kUpperHalf.begin(), kUpperHalf.begin() + 64, c);
  if (found == kUpperHalf.begin() + 64) return -1;
  return static_cast<int>(0x80 + (found - kUpperHalf.begin()));
}

// The next character of the text; a malformed byte stands for U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const Utf8Char c = DecodeUtf8(text.substr(pos));
  pos += c.length;
  return c.codePoint;
}

std::size_t AsciiRunEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// A malformed sequence stands for U+FFFD as well; either way it has no byte.
std::optional<UnencodableChar> EncodeInto(std::string_view utf8, std::string* out) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // ASCII is the same in both, so a run of it is copied whole.
    const std::size_t asciiEnd = AsciiRunEnd(utf8, pos);
    if (out) out->append(utf8, pos, asciiEnd - pos);
    pos = asciiEnd;
    if (pos == utf8.size()) break;
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(utf8, pos);
    const int byte = Cp1251Byte(c);
    if (byte < 0) return UnencodableChar{c, start};
    if (out) *out += static_cast<char>(byte);
  }
  return std::nullopt;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string DecodeCp1251(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    AppendUtf8(byte < 0x80 ? byte : kUpperHalf[byte - 0x80], text);
  }
  return text;
}

std::optional<UnencodableChar> FindUnencodable(std::string_view utf8) { return EncodeInto(utf8, nullptr); }

std::optional<UnencodableChar> AppendCp1251(std::string_view utf8, std::string& out) {
  return EncodeInto(utf8, &out);
}

std::string EncodeCp1251(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  if (const auto bad = EncodeInto(utf8, &bytes)) {
    throw Error(ErrorKind::Unencodable,
                "The text holds " + DescribeCharacter(bad->codePoint) + ", which Windows-1251 cannot hold");
  }
  return bytes;
}

std::string DescribeCharacter(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string text = std::string("the character ") + code;
  // A control character would disturb the message rather than show itself.
  if (!IsControl(c)) {
    text += " (";
    AppendUtf8(c, text);
    text += ')';
  }
  return text;
}

}  // namespace qalt
