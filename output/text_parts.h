#pragma once
// An output's text in consecutive parts, some of them still being made on
// threads of their own: a writer takes each in turn as soon as it is made,
// so that the first megabytes go to the file while the last are formatted.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace qalt::output {

class TextParts {
 public:
  TextParts() = default;
  TextParts(TextParts&&) = default;
  TextParts& operator=(TextParts&&) = default;
  // The parts first, then what they use in the order it was kept.
  ~TextParts();

  void Add(std::string text);
  void Add(std::future<std::string> text);
  // A part in the making whose maker is told, by `needed`, when a writer is
  // about to wait for it.
  void Add(std::future<std::string> text, std::function<void()> needed);
  void Add(TextParts parts);
  // Something the parts in the making use, kept until they are made or
  // given up: a maker of ranges stops when it goes, once its threads end.
  void Keep(std::shared_ptr<const void> owner) { owners_.push_back(std::move(owner)); }

  std::size_t Size() const { return parts_.size(); }
  // Part k, once it is made, taken out; rethrows what its making threw.
  std::string Take(std::size_t k);
  // Every part made, for a writer that may not start before it has them
  // all; rethrows what the making of one threw.
  void MakeAll();
  // Every part made and taken, in order.
  std::vector<std::string> TakeAll() &&;

 private:
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<std::future<std::string>> parts_;
  std::vector<std::function<void()>> needed_;  // beside parts_; empty for a part made already
};

// The parts made and put together as one text.
std::string JoinedParts(TextParts parts);
std::string JoinedParts(std::vector<std::string> parts);

}  // namespace qalt::output
