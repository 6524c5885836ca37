#pragma once
// UTF-8, the text of every string inside the program: one decoder and one
// encoder for the codec, the outputs and the readers.

#include <cstddef>
#include <string>
#include <string_view>

namespace qalt {

struct Utf8Char {
  char32_t codePoint = 0;  // U+FFFD when not well formed
  std::size_t length = 1;  // bytes taken from the text
  bool wellFormed = true;
};

// The character at the start of `text`, which is not empty. Well-formed
// UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
// Anything else is one malformed byte, so decoding goes on at the next.
Utf8Char DecodeUtf8(std::string_view text);

void AppendUtf8(char32_t codePoint, std::string& out);

}  // namespace qalt
