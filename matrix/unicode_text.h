#pragma once
// Text that a spreadsheet saves as "Unicode text": UTF-16 or UTF-32 with a
// byte-order mark, decoded to the UTF-8 that the table and data readers
// take.

#include <iconv.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/byte_source.h"

namespace qalt {

struct UnicodeEncoding {
  const char* name;  // as users know it and iconv takes it: "UTF-16LE"
  std::string_view byteOrderMark;
};

// The encoding whose byte-order mark `head` begins with; none for any
// other text, UTF-8 with its mark included.
std::optional<UnicodeEncoding> UnicodeEncodingOf(std::string_view head);

// Why a matrix file in `encoding` does not read, beside the message.
std::string MatrixFileInUnicodeCause(const UnicodeEncoding& encoding);

// The bytes of `raw` past its byte-order mark, decoded to UTF-8. Bytes that
// are not text in the encoding fail with a TableFormat error that says
// where.
class DecodedSource final : public ByteSource {
 public:
  DecodedSource(std::unique_ptr<ByteSource> raw, const UnicodeEncoding& encoding);
  ~DecodedSource() override;

 private:
  static constexpr std::size_t kRawBytes = FileByteSource::kBufferBytes;
  // A UTF-16 or UTF-32 unit is never shorter in UTF-8 than half again as long.
  static constexpr std::size_t kDecodedBytes = kRawBytes * 3 / 2 + 16;

  bool Refill() override;
  // Moves what is left undecoded to the front and adds raw bytes behind it;
  // false when no raw bytes are left.
  bool TakeRawBytes();
  [[noreturn]] void FailAt(std::string_view what) const;

  std::unique_ptr<ByteSource> raw_;
  UnicodeEncoding encoding_;
  iconv_t decoder_;
  std::vector<char> pending_;  // raw bytes not yet decoded
  std::size_t pendingBegin_ = 0;
  std::vector<char> decoded_;
  long long rawOffset_;      // of pending_[pendingBegin_] in the file, from 0
  long long lineFeeds_ = 0;  // decoded so far
  bool rawEnded_ = false;
};

}  // namespace qalt
