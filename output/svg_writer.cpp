#include "output/svg_writer.h"

namespace qalt::output {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text` (one
// character of at most four bytes), or 0 when it is not well formed.
std::size_t Utf8SequenceLength(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC0 && lead < 0xE0) {
    length = 2, smallest = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, smallest = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4, smallest = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(k) & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

bool AllowedInXml(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

std::string_view EntityFor(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return {};
  }
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceLength(text, codePoint);
    if (length == 0 || !AllowedInXml(codePoint)) {
      escaped += kReplacement;
      text.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    const std::string_view entity = length == 1 ? EntityFor(text[0]) : std::string_view();
    escaped += entity.empty() ? text.substr(0, length) : entity;
    text.remove_prefix(length);
  }
  return escaped;
}

SvgWriter::SvgWriter(int width, int height) {
  document_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = std::to_string(width), h = std::to_string(height);
  Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
               {"width", w},
               {"height", h},
               {"viewBox", "0 0 " + w + " " + h}});
}

void SvgWriter::StartTag(std::string_view name, Attributes attributes) {
  document_ += '<';
  document_ += name;
  for (const auto& [attribute, value] : attributes) {
    document_ += ' ';
    document_ += attribute;
    document_ += "=\"" + XmlEscaped(value) + '"';
  }
}

void SvgWriter::Open(std::string_view name, Attributes attributes) {
  StartTag(name, attributes);
  document_ += ">\n";
  open_.emplace_back(name);
}

void SvgWriter::Close() {
  if (open_.empty()) return;
  document_ += "</" + open_.back() + ">\n";
  open_.pop_back();
}

void SvgWriter::Empty(std::string_view name, Attributes attributes) {
  StartTag(name, attributes);
  document_ += "/>\n";
}

void SvgWriter::Text(std::string_view name, Attributes attributes, std::string_view text) {
  StartTag(name, attributes);
  document_ += '>' + XmlEscaped(text) + "</";
  document_ += name;
  document_ += ">\n";
}

std::string SvgWriter::Finish() {
  while (!open_.empty()) Close();
  return std::move(document_);
}

}  // namespace qalt::output
