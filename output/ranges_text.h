#pragma once
// Text of many like lines made in consecutive ranges on a few threads of
// their own: at large orders an output's lines cost more than their
// computation did, and the first ranges can be written while the last are
// made.

#include <condition_variable>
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

  // How many texts may be made ahead of the one a writer waits for: beyond
  // that the threads wait, so that a document of gigabytes is held a few
  // ranges at a time, not whole.
  static constexpr std::size_t kAheadPerThread = 64;

  explicit TextMaker(std::size_t threads = kThreads) : mostThreads_(threads) {}
  ~TextMaker();
  TextMaker(const TextMaker&) = delete;
  TextMaker& operator=(const TextMaker&) = delete;

  // The text `make` gives, or what it throws, and its place among the texts
  // asked for (from 0, in the order asked).
  struct Text {
    std::future<std::string> text;
    std::size_t place = 0;
  };
  Text Make(std::function<std::string()> make);
  // A writer is about to wait for the text at `place`: the texts from there
  // on may be made, up to the look-ahead.
  void Needed(std::size_t place);

 private:
  void MakeTexts();
  bool MayStart(std::size_t place) const { return place < needed_ + mostThreads_ * kAheadPerThread; }

  const std::size_t mostThreads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::packaged_task<std::string()>>> waiting_;
  std::size_t asked_ = 0;    // texts asked for so far
  std::size_t needed_ = 0;   // the place a writer waits for, at the most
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
