#include "output/json_members.h"

#include "output/json_output.h"

namespace qalt::output {

InlineObject& InlineObject::Member(std::string_view name, const std::string& valueText) {
  text_ += (text_.empty() ? "{" : ", ") + JsonQuoted(name) + ": " + valueText;
  return *this;
}

std::string ArrayMember(std::string_view name, const std::vector<std::string>& items) {
  std::string text = "  " + JsonQuoted(name) + ": [";
  for (std::size_t k = 0; k < items.size(); ++k) {
    text += (k == 0 ? "\n    " : ",\n    ") + items[k];
  }
  return text + (items.empty() ? "]" : "\n  ]");
}

std::string ScalarMember(std::string_view name, const std::string& valueText) {
  return "  " + JsonQuoted(name) + ": " + valueText;
}

}  // namespace qalt::output
