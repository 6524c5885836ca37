#include "output/ranges_text.h"

#include <algorithm>
#include <utility>

namespace qalt::output {

TextMaker::~TextMaker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  for (std::thread& thread : threads_) thread.join();
}

std::future<std::string> TextMaker::Make(std::function<std::string()> make) {
  std::packaged_task<std::string()> task(std::move(make));
  std::future<std::string> text = task.get_future();
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(std::move(task));
  if (running_ < mostThreads_) {
    ++running_;
    threads_.emplace_back([this] { MakeTexts(); });
  }
  return text;
}

void TextMaker::MakeTexts() {
  for (;;) {
    std::packaged_task<std::string()> task;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || waiting_.empty()) {
        --running_;
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    task();
  }
}

TextParts TextsInRanges(const std::shared_ptr<TextMaker>& maker, std::size_t count, std::size_t rangeSize,
                        const RangeText& make) {
  rangeSize = std::max<std::size_t>(rangeSize, 1);
  TextParts parts;
  if (count <= rangeSize) {
    parts.Add(make(0, count));
    return parts;
  }
  for (std::size_t begin = 0; begin < count; begin += rangeSize) {
    const std::size_t end = std::min(count, begin + rangeSize);
    parts.Add(maker->Make([make, begin, end] { return make(begin, end); }));
  }
  parts.Keep(maker);
  return parts;
}

}  // namespace qalt::output
