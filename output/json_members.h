#pragma once
// The pieces the JSON document is laid out from: a member per line at the
// document's level, arrays of one-line items, one-line objects. The document
// is written into one text as it goes: at large orders it holds a few
// hundred thousand numbers, and a string per piece would cost more than the
// numbers themselves.

#include <string>
#include <string_view>
#include <vector>

#include "output/text_parts.h"

namespace qalt::output {

// Members of one object on one line: {"a": 1, "b": 2}.
class InlineObject {
 public:
  InlineObject& Member(std::string_view name, std::string_view valueText);
  std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// `text` as a JSON string, appended to `out` (JsonQuoted's rule).
void AppendQuoted(std::string& out, std::string_view text);

// The document: "{", its members one per line, each after two spaces, and
// "}" on a line of its own.
class JsonDocumentText {
 public:
  explicit JsonDocumentText(std::size_t expectedSize = 0);

  // Starts a member; its value is appended to the returned text next.
  std::string& Member(std::string_view name);
  void Scalar(std::string_view name, std::string_view valueText) { Member(name) += valueText; }

  // A named array of one-line items, one per line: BeginArray, then Item
  // (returning the text to append the item to) for each, then EndArray.
  void BeginArray(std::string_view name);
  std::string& Item();
  // Items made apart, each after the separator Item() would put before it,
  // kept as parts of their own.
  void ItemsParts(TextParts items);
  // `anyItems`: items came as parts.
  void EndArray(bool anyItems = false);

  // A member whose value, of megabytes, is kept as parts of its own,
  // perhaps still in the making.
  void ScalarParts(std::string_view name, TextParts valueText);

  // The document in consecutive parts, or whole.
  TextParts FinishParts() &&;
  std::string Finish() &&;

 private:
  // The text before text_, in parts.
  void CloseTextPart();

  TextParts parts_;  // before text_
  std::string text_;
  bool firstMember_ = true;
  bool firstItem_ = true;
};

}  // namespace qalt::output
