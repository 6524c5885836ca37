#include "output/json_members.h"

#include <cstdio>
#include <utility>

#include "report/number_text.h"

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

void JsonDocumentText::CloseTextPart() {
  parts_.Add(std::move(text_));
  text_ = std::string();
}

void JsonDocumentText::ItemsParts(TextParts items) {
  CloseTextPart();
  parts_.Add(std::move(items));
}

void JsonDocumentText::EndArray(bool anyItems) { text_ += firstItem_ && !anyItems ? "]" : "\n  ]"; }

void JsonDocumentText::ScalarParts(std::string_view name, TextParts valueText) {
  Member(name);
  CloseTextPart();
  parts_.Add(std::move(valueText));
}

TextParts JsonDocumentText::FinishParts() && {
  text_ += firstMember_ ? "}\n" : "\n}\n";
  CloseTextPart();
  return std::move(parts_);
}

std::string JsonDocumentText::Finish() && { return JoinedParts(std::move(*this).FinishParts()); }

}  // namespace qalt::output
