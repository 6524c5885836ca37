#pragma once
// The variables' names as the outputs show them.

#include <string>

#include "stats/sweep.h"

namespace qalt::output {

// Variable k's name (k from 0) in `record`; its number from 1 where the
// record names none (a record put together by hand).
inline std::string NameOf(const SweepRecord& record, int k) {
  const auto index = static_cast<std::size_t>(k);
  return index < record.names.size() ? record.names[index] : std::to_string(k + 1);
}

}  // namespace qalt::output
