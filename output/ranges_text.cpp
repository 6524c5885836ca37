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
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

TextMaker::Text TextMaker::Make(std::function<std::string()> make) {
  std::packaged_task<std::string()> task(std::move(make));
  Text made{task.get_future(), 0};
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    made.place = asked_++;
    waiting_.emplace_back(made.place, std::move(task));
    if (running_ < mostThreads_) {
      ++running_;
      threads_.emplace_back([this] { MakeTexts(); });
    }
  }
  changed_.notify_one();
  return made;
}

void TextMaker::Needed(std::size_t place) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (place <= needed_) return;
    needed_ = place;
  }
  changed_.notify_all();
}

void TextMaker::MakeTexts() {
  for (;;) {
    std::packaged_task<std::string()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock,
                    [this] { return stopping_ || waiting_.empty() || MayStart(waiting_.front().first); });
      if (stopping_ || waiting_.empty()) {
        --running_;
        return;
      }
      task = std::move(waiting_.front().second);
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
    TextMaker::Text text = maker->Make([make, begin, end] { return make(begin, end); });
    // The maker is kept with the parts, which outlive their writer's waits.
    TextMaker* const kept = maker.get();
    const std::size_t place = text.place;
    parts.Add(std::move(text.text), [kept, place] { kept->Needed(place); });
  }
  parts.Keep(maker);
  return parts;
}

}  // namespace qalt::output
