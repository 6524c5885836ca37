#include "output/json_members.h"

#include <cstdio>
#include <utility>

#include "output/number_text.h"

namespace qalt::output {

InlineObject& InlineObject::Member(std::string_view name, std::string_view valueText) {
  text_ += text_.empty() ? "{" : ", ";
  AppendQuoted(text_, name);
  text_ += ": ";
  text_ += valueText;
  return *this;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

JsonDocumentText::JsonDocumentText(std::size_t expectedSize) {
  ReserveOutput(text_, expectedSize);
  text_ += "{\n";
}

std::string& JsonDocumentText::Member(std::string_view name) {
  text_ += firstMember_ ? "  " : ",\n  ";
  firstMember_ = false;
  AppendQuoted(text_, name);
  text_ += ": ";
  return text_;
}

void JsonDocumentText::BeginArray(std::string_view name) {
  Member(name) += '[';
  firstItem_ = true;
}

std::string& JsonDocumentText::Item() {
  text_ += firstItem_ ? "\n    " : ",\n    ";
  firstItem_ = false;
  return text_;
}

void JsonDocumentText::ItemsPart(std::string items) {
  parts_.push_back(std::move(text_));
  parts_.push_back(std::move(items));
  text_ = std::string();
}

void JsonDocumentText::EndArray(bool anyItems) { text_ += firstItem_ && !anyItems ? "]" : "\n  ]"; }

void JsonDocumentText::ScalarPart(std::string_view name, std::string valueText) {
  Member(name);
  parts_.push_back(std::move(text_));
  parts_.push_back(std::move(valueText));
  text_ = std::string();
}

std::vector<std::string> JsonDocumentText::FinishParts() && {
  text_ += firstMember_ ? "}\n" : "\n}\n";
  parts_.push_back(std::move(text_));
  return std::move(parts_);
}

std::string JsonDocumentText::Finish() && {
  std::vector<std::string> parts = std::move(*this).FinishParts();
  if (parts.size() == 1) return std::move(parts.front());
  std::size_t size = 0;
  for (const std::string& part : parts) size += part.size();
  std::string text;
  ReserveOutput(text, size);
  for (const std::string& part : parts) text += part;
  return text;
}

}  // namespace qalt::output
