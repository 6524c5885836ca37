#include "output/svg_writer.h"

#include "core/utf8.h"

namespace qalt::output {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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
    const Utf8Char c = DecodeUtf8(text);
    if (!c.wellFormed || !AllowedInXml(c.codePoint)) {
      escaped += kReplacement;
      text.remove_prefix(c.length);
      continue;
    }
    const std::string_view entity = c.length == 1 ? EntityFor(text[0]) : std::string_view();
    escaped += entity.empty() ? text.substr(0, c.length) : entity;
    text.remove_prefix(c.length);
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
