#include "output/text_parts.h"

#include <utility>

#include "report/number_text.h"

namespace qalt::output {

TextParts::~TextParts() {
  parts_.clear();
  for (std::shared_ptr<const void>& owner : owners_) owner.reset();
}

namespace {

std::future<std::string> Made(std::string text) {
  std::promise<std::string> made;
  made.set_value(std::move(text));
  return made.get_future();
}

}  // namespace

void TextParts::Add(std::string text) { Add(Made(std::move(text)), nullptr); }

void TextParts::Add(std::future<std::string> text) { Add(std::move(text), nullptr); }

void TextParts::Add(std::future<std::string> text, std::function<void()> needed) {
  parts_.push_back(std::move(text));
  needed_.push_back(std::move(needed));
}

void TextParts::Add(TextParts parts) {
  for (std::shared_ptr<const void>& owner : parts.owners_) owners_.push_back(std::move(owner));
  for (std::size_t k = 0; k < parts.parts_.size(); ++k) {
    Add(std::move(parts.parts_[k]), std::move(parts.needed_[k]));
  }
  parts.owners_.clear();
  parts.parts_.clear();
  parts.needed_.clear();
}

std::string TextParts::Take(std::size_t k) {
  if (needed_.at(k)) needed_[k]();
  return parts_.at(k).get();
}

void TextParts::MakeAll() {
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    parts_[k] = Made(Take(k));
    needed_[k] = nullptr;
  }
}

std::vector<std::string> TextParts::TakeAll() && {
  std::vector<std::string> texts;
  texts.reserve(parts_.size());
  for (std::size_t k = 0; k < parts_.size(); ++k) texts.push_back(Take(k));
  return texts;
}

std::string JoinedParts(TextParts parts) { return JoinedParts(std::move(parts).TakeAll()); }

std::string JoinedParts(std::vector<std::string> parts) {
  if (parts.size() == 1) return std::move(parts.front());
  std::size_t size = 0;
  for (const std::string& part : parts) size += part.size();
  std::string text;
  ReserveOutput(text, size);
  for (const std::string& part : parts) text += part;
  return text;
}

}  // namespace qalt::output
