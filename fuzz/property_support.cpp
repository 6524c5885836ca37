#include "fuzz/property_support.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <exception>
#include <stdexcept>
#include <string>

namespace qalt::fuzz {
namespace {

// The order that an "exceeds the largest supported order" message names,
// when the message is exactly the one for that order.
bool IsOrderTooLargeMessage(const std::string& message) {
  static constexpr std::string_view kStart = "Matrix order ";
  if (message.rfind(kStart, 0) != 0) return false;
  long long order = 0;
  const char* digits = message.data() + kStart.size();
  const auto [end, ec] = std::from_chars(digits, message.data() + message.size(), order);
  if (ec != std::errc() || end == digits) return false;
  return order > kMaxMatrixOrder && OrderTooLargeError(order).message() == message;
}

bool IsExactly(const Error& e, const Error& expected) {
  return e.kind() == expected.kind() && e.message() == expected.message() && e.ioCode() == expected.ioCode();
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "0,5": a digit, a comma and a digit, as a comma locale writes numbers (a
// list of numbers has a space after each comma).
bool HasDecimalComma(const std::string& text) {
  for (std::size_t k = 1; k + 1 < text.size(); ++k) {
    if (text[k] == ',' && IsDigit(text[k - 1]) && IsDigit(text[k + 1])) return true;
  }
  return false;
}

std::locale CommaLocaleIfAny() {
  try {
    return std::locale("ru_RU.UTF-8");
  } catch (const std::runtime_error&) {
    return std::locale();
  }
}

}  // namespace

Violation CheckSentences(const std::vector<std::string>& sentences, std::string_view what) {
  for (const std::string& sentence : sentences) {
    const std::string quoted = std::string(what) + " \"" + sentence + "\"";
    if (sentence.empty()) return std::string(what) + ": an empty sentence";
    if (sentence.back() != '.') return quoted + " does not end with a full stop";
    if (HasDecimalComma(sentence)) return quoted + " has a number with a decimal comma";
  }
  return std::nullopt;
}

CommaLocale::CommaLocale()
    : previousC_(std::setlocale(LC_ALL, nullptr)), previous_(std::locale::global(CommaLocaleIfAny())) {}

CommaLocale::~CommaLocale() {
  std::locale::global(previous_);
  std::setlocale(LC_ALL, previousC_.c_str());
}

std::string Describe(const Error& e) {
  return "kind " + std::to_string(static_cast<int>(e.kind())) + ", code " + std::to_string(e.ioCode()) +
         ": " + e.message();
}

Violation GuardedCheck(const std::function<Violation()>& check) {
  try {
    return check();
  } catch (const Error& e) {
    return "an error escaped the check: " + Describe(e);
  } catch (const std::exception& e) {
    return std::string("a foreign exception escaped: ") + e.what();
  } catch (...) {
    return "something that is not an exception was thrown";
  }
}

Violation UnexpectedReaderError(const Error& e) {
  if (IsExactly(e, IoError(106)) || IsExactly(e, RangeCheckError()) || IsExactly(e, FloatOverflowError())) {
    return std::nullopt;
  }
  if (e.kind() == ErrorKind::OrderTooLarge && e.ioCode() == 0 && IsOrderTooLargeMessage(e.message())) {
    return std::nullopt;
  }
  return "the reader raised an error no file may cause: " + Describe(e);
}

Violation CheckComputable(std::string_view bytes, const std::function<Violation(const MatrixStore&)>& check) {
  MatrixStore store;
  try {
    LoadMatrixBytes(bytes, store);
  } catch (const Error& e) {
    return UnexpectedReaderError(e);
  }
  if (store.MatrixOrder > kLargestPipelineOrder) return std::nullopt;
  return check(store);
}

}  // namespace qalt::fuzz
