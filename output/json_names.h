#pragma once
// The variables' names as JSON strings, quoted once for a document that
// names each of them many times.

#include <string>
#include <vector>

#include "stats/sweep.h"

namespace qalt::output {

class QuotedNames {
 public:
  explicit QuotedNames(const SweepRecord& record);
  // Variable k's name (k from 0) as NameOf gives it, quoted, appended to `out`.
  void AppendTo(std::string& out, int k) const;
  // The longest of them, to size the document.
  std::size_t LongestSize() const { return longest_; }

 private:
  const SweepRecord& record_;
  std::vector<std::string> quoted_;
  std::size_t longest_ = 0;
};

}  // namespace qalt::output
