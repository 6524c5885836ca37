#pragma once
// Text of many like lines made in consecutive ranges, each on a thread of
// its own: at large orders an output's lines cost more than their
// computation did.

#include <algorithm>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

namespace qalt::output {

// At most this many ranges: the outputs' numbers take a few milliseconds at
// 256 variables, which four threads cut to about one.
inline constexpr std::size_t kMostRanges = 4;

// make(begin, end) for consecutive ranges covering [0, count), one range per
// `worthARange` lines and at most kMostRanges, all but the last on threads
// of their own: the texts in order, whose concatenation is the whole.
// Rethrows what a range threw.
template <class Make>
std::vector<std::string> TextsInRanges(std::size_t count, std::size_t worthARange, const Make& make) {
  const std::size_t ranges =
      std::clamp<std::size_t>(count / std::max<std::size_t>(worthARange, 1), 1, kMostRanges);
  std::vector<std::future<std::string>> others;
  const std::size_t step = (count + ranges - 1) / ranges;
  for (std::size_t r = 0; r + 1 < ranges; ++r) {
    const std::size_t begin = r * step, end = std::min(count, begin + step);
    others.push_back(std::async(std::launch::async, [&make, begin, end] { return make(begin, end); }));
  }
  std::string last = make(std::min(count, (ranges - 1) * step), count);
  std::vector<std::string> texts;
  texts.reserve(ranges);
  for (std::future<std::string>& other : others) texts.push_back(other.get());
  texts.push_back(std::move(last));
  return texts;
}

}  // namespace qalt::output
