#pragma once
// Text of many like lines made in consecutive ranges on a few threads of
// their own: at large orders an output's lines cost more than their
// computation did, and the first ranges can be written while the last are
// made.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/text_parts.h"

namespace qalt::output {

// Texts made by at most `threads` threads of their own, in the order they
// are asked for, so that a writer taking them in that order waits least. A
// thread ends when nothing is left to make (at the end of a run nothing
// then waits for threads to wake); destroyed, it begins no further text and
// waits for its threads, and the texts not begun are broken promises.
class TextMaker {
 public:
  // The numbers of an output take a few milliseconds at 256 variables, which
  // four threads cut to about one.
  static constexpr std::size_t kThreads = 4;

  explicit TextMaker(std::size_t threads = kThreads) : mostThreads_(threads) {}
  ~TextMaker();
  TextMaker(const TextMaker&) = delete;
  TextMaker& operator=(const TextMaker&) = delete;

  // The text `make` gives, or what it throws.
  std::future<std::string> Make(std::function<std::string()> make);

 private:
  void MakeTexts();

  const std::size_t mostThreads_;
  std::mutex mutex_;
  std::deque<std::packaged_task<std::string()>> waiting_;
  std::size_t running_ = 0;  // threads taking texts from waiting_
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

using RangeText = std::function<std::string(std::size_t begin, std::size_t end)>;

// make(begin, end) for consecutive ranges of `rangeSize` lines covering
// [0, count), made by `maker` (at once, on the calling thread, when one range
// covers them all); the texts in order, whose concatenation is the whole.
// What `make` refers to must outlive the parts; a part rethrows what its
// range threw.
TextParts TextsInRanges(const std::shared_ptr<TextMaker>& maker, std::size_t count, std::size_t rangeSize,
                        const RangeText& make);

}  // namespace qalt::output
