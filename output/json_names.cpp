#include "output/json_names.h"

#include <algorithm>

#include "output/json_members.h"
#include "output/record_names.h"

namespace qalt::output {

QuotedNames::QuotedNames(const SweepRecord& record) : record_(record) {
  quoted_.resize(static_cast<std::size_t>(std::max(record.order, 0)));
  for (std::size_t k = 0; k < quoted_.size(); ++k) {
    AppendQuoted(quoted_[k], NameOf(record, static_cast<int>(k)));
    longest_ = std::max(longest_, quoted_[k].size());
  }
}

void QuotedNames::AppendTo(std::string& out, int k) const {
  if (k >= 0 && static_cast<std::size_t>(k) < quoted_.size()) {
    out += quoted_[static_cast<std::size_t>(k)];
  } else {
    AppendQuoted(out, NameOf(record_, k));
  }
}

}  // namespace qalt::output
