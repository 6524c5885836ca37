#pragma once
// The pieces the JSON document is laid out from: a member per line at the
// document's level, arrays of one-line items, one-line objects.

#include <string>
#include <string_view>
#include <vector>

namespace qalt::output {

// Members of one object on one line: {"a": 1, "b": 2}.
class InlineObject {
 public:
  InlineObject& Member(std::string_view name, const std::string& valueText);
  std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// A named array of one-line items, one per line, at the document's level.
std::string ArrayMember(std::string_view name, const std::vector<std::string>& items);

std::string ScalarMember(std::string_view name, const std::string& valueText);

}  // namespace qalt::output
