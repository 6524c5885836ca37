#include "matrix/unicode_text.h"

#include <algorithm>
#include <cerrno>

#include "core/error.h"

namespace qalt {
namespace {

// UTF-32LE's mark begins with UTF-16LE's: the longer is tried first.
constexpr UnicodeEncoding kEncodings[] = {
    {"UTF-32LE", std::string_view("\xFF\xFE\0\0", 4)},
    {"UTF-32BE", std::string_view("\0\0\xFE\xFF", 4)},
    {"UTF-16LE", std::string_view("\xFF\xFE", 2)},
    {"UTF-16BE", std::string_view("\xFE\xFF", 2)},
};

const iconv_t kNoDecoder = reinterpret_cast<iconv_t>(-1);

}  // namespace

std::optional<UnicodeEncoding> UnicodeEncodingOf(std::string_view head) {
  for (const UnicodeEncoding& encoding : kEncodings) {
    if (head.starts_with(encoding.byteOrderMark)) return encoding;
  }
  return std::nullopt;
}

std::string MatrixFileInUnicodeCause(const UnicodeEncoding& encoding) {
  return std::string("The file is ") + encoding.name +
         " text (it begins with that byte-order mark), and a "
         "matrix file is read as 8-bit text: save it as plain text (ANSI or UTF-8).";
}

DecodedSource::DecodedSource(std::unique_ptr<ByteSource> raw, const UnicodeEncoding& encoding)
    : raw_(std::move(raw)),
      encoding_(encoding),
      decoder_(::iconv_open("UTF-8", encoding.name)),
      decoded_(kDecodedBytes),
      rawOffset_(static_cast<long long>(encoding.byteOrderMark.size())) {
  if (decoder_ == kNoDecoder) {
    throw TableError(std::string("This system cannot decode ") + encoding.name + " text");
  }
  pending_.reserve(kRawBytes);
  raw_->SkipPrefix(encoding.byteOrderMark);
}

DecodedSource::~DecodedSource() { ::iconv_close(decoder_); }

bool DecodedSource::Refill() {
  for (;;) {
    if (pendingBegin_ == pending_.size() && !TakeRawBytes()) return false;
    char* in = pending_.data() + pendingBegin_;
    std::size_t inLeft = pending_.size() - pendingBegin_;
    char* out = decoded_.data();
    std::size_t outLeft = decoded_.size();
    const bool failed = ::iconv(decoder_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
    const int err = errno;
    const std::size_t used = pending_.size() - pendingBegin_ - inLeft;
    pendingBegin_ += used;
    rawOffset_ += static_cast<long long>(used);
    const std::size_t produced = decoded_.size() - outLeft;
    // What came before a fault is shown first: a reader's own error there
    // comes first, as it would in a file without the fault.
    if (produced > 0) {
      lineFeeds_ += std::count(decoded_.data(), out, '\n');
      Show(reinterpret_cast<const unsigned char*>(decoded_.data()), produced);
      return true;
    }
    if (failed && err == EILSEQ) {
      FailAt("byte " + std::to_string(rawOffset_ + 1) + " of the file is not " + encoding_.name +
             " text, which its byte-order mark announces");
    }
    // Part of a character only: it needs the bytes after it.
    if (!TakeRawBytes()) FailAt(std::string("the file ends within a ") + encoding_.name + " character");
  }
}

bool DecodedSource::TakeRawBytes() {
  if (rawEnded_) return false;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingBegin_));
  pendingBegin_ = 0;
  // View, not Window: the end-of-data mark is a byte like any other here;
  // it means an end only once decoded.
  const std::string_view view = raw_->View();
  if (view.empty()) {
    rawEnded_ = true;
    return false;
  }
  const std::size_t take = std::min(view.size(), kRawBytes - pending_.size());
  pending_.insert(pending_.end(), view.data(), view.data() + take);
  raw_->Consume(take);
  return true;
}

void DecodedSource::FailAt(std::string_view what) const { throw TableLineError(lineFeeds_ + 1, what); }

}  // namespace qalt
