#include "progress_line.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "standard_streams.h"

namespace qalt::cli {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

bool ProgressLine::WantedHere() { return ::isatty(STDERR_FILENO) == 1 && std::getenv("CI") == nullptr; }

ProgressLine::ProgressLine(long long pairs, bool wanted) : pairs_(pairs) {
  if (wanted && pairs > 0) thread_ = std::thread([this] { Run(); });
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

// Integers only, which std::to_string writes the same in every locale.
std::string ProgressLine::Text() const {
  const long long done = done_.load(std::memory_order_relaxed);
  return "qalt-report: " + std::to_string(done) + " of " + std::to_string(pairs_) + " pairs (" +
         std::to_string(done * 100 / pairs_) + "%)";
}

void ProgressLine::Run() {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, kQuietTime, [this] { return ending_; })) return;
  std::size_t width = 0;
  do {
    const std::string text = Text();
    width = std::max(width, text.size());
    WriteToStandardError("\r" + text);
    shown_ = true;
  } while (!wake_.wait_for(lock, kRedrawInterval, [this] { return ending_; }));
  // Leaves the terminal's line as it found it, for the messages after it.
  if (shown_) WriteToStandardError("\r" + std::string(width, ' ') + "\r");
}

}  // namespace qalt::cli
