#pragma once
// What the reference method computed in a sweep, in words for standard error
// and the window's status line: what makes a run slow.

#include <optional>
#include <string>

#include "stats/sweep.h"

namespace qalt::analysis {

// Above this many seconds on the reference method a run says why it took so
// long.
inline constexpr double kSlowReferenceSeconds = 1.0;

// "the reference method computed 3412 of 32640 pairs in 4.2 s: 3400 near a
// rendering boundary, 12 for the exact KMO sums", without a full stop; none
// when it took no longer than kSlowReferenceSeconds, or when the reference
// engine was asked for.
std::optional<std::string> SlowReferenceNote(const ReferenceUse& use, long long pairsTotal);

}  // namespace qalt::analysis
