#pragma once
// Pieces the property checks share.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fuzz/properties.h"
#include "matrix/byte_source.h"
#include "matrix/matrix_store.h"

namespace qalt::fuzz {

// The bytes shown a few at the start (room for a byte-order mark), then one
// at a time: no line is ever whole in view, so the readers take every row
// the general way, cell by cell or token by token.
class TrickleSource final : public ByteSource {
 public:
  explicit TrickleSource(std::string_view bytes) : bytes_(bytes) {}

 private:
  static constexpr std::size_t kFirstBytes = 8;
  bool Refill() override {
    if (shown_ == bytes_.size()) return false;
    const std::size_t count = std::min(shown_ == 0 ? kFirstBytes : 1, bytes_.size() - shown_);
    Show(reinterpret_cast<const unsigned char*>(bytes_.data()) + shown_, count);
    shown_ += count;
    return true;
  }

  std::string_view bytes_;
  std::size_t shown_ = 0;
};

// The bytes handed over in pieces of 1 to 64 bytes, as from a pipe whose
// writer writes a little at a time; the sizes are drawn from the bytes
// themselves, so that the fuzzer varies them too.
class PieceStream final : public ByteStream {
 public:
  explicit PieceStream(std::string_view bytes) : bytes_(bytes) {}
  std::size_t ReadSome(unsigned char* into, std::size_t most) override {
    if (at_ == bytes_.size()) return 0;
    const auto seed = static_cast<unsigned char>(bytes_[(at_ * 7 + pieces_++) % bytes_.size()]);
    const std::size_t size = std::min({most, bytes_.size() - at_, std::size_t{1} + seed % 64});
    std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
    return size;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t pieces_ = 0;
};

// Runs a check; an exception that escapes it is a violation too.
Violation GuardedCheck(const std::function<Violation()>& check);

// Whether `e` is one of the errors a matrix file may cause: "Invalid
// numeric input" (code 106), "Range check error", "Floating point
// overflow", or an order above the largest supported one.
Violation UnexpectedReaderError(const Error& e);

// Reads `bytes` as a matrix file and runs `check` on the store when the
// order is one the computation covers quickly (up to
// kLargestPipelineOrder: its cost grows with the fifth power of the order).
// A reader error passes when it is one a file may cause.
Violation CheckComputable(std::string_view bytes, const std::function<Violation(const MatrixStore&)>& check);

// Sentences for the reader: each non-empty and ending with a full stop, and
// no number written with a decimal comma (the checks run them under one).
// `what` names them in the description.
Violation CheckSentences(const std::vector<std::string>& sentences, std::string_view what);

// While it lives, the process runs under a locale whose decimal separator is
// a comma (ru_RU.UTF-8 when the system has it), so that text that depends on
// the locale shows it.
class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

 private:
  std::string previousC_;  // the C library's, which the C++ global locale does not record
  std::locale previous_;
};

// "kind 3, code 0: message", for a violation's description.
std::string Describe(const Error& e);

}  // namespace qalt::fuzz
