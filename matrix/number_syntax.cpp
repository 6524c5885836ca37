#include "matrix/number_syntax.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/c_locale.h"
#include "core/error.h"

namespace qalt {
namespace {

constexpr int kInvalidNumericInput = 106;

[[noreturn]] void ThrowInvalidNumericInput() { throw IoError(kInvalidNumericInput); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> HexDigitValue(char c) {
  if (IsDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// Reads a token from left to right, one grammar rule at a time.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  std::string_view Rest() const { return text_.substr(pos_); }

  bool Accept(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool AcceptOneOf(std::string_view choices) {
    if (AtEnd() || choices.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  bool AcceptPrefix(std::string_view prefix) {
    if (!Rest().starts_with(prefix)) return false;
    pos_ += prefix.size();
    return true;
  }
  // How many decimal digits were passed over (possibly none).
  std::size_t AcceptDigits() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
    return pos_ - start;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- order ----------------------------------------------------------------

// hex: the digits after the prefix, or nothing when the token has no prefix
// (then it can only be decimal).
std::optional<std::string_view> HexDigitsAfterPrefix(std::string_view token) {
  Scanner scanner(token);
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (scanner.AcceptPrefix(prefix)) return scanner.Rest();
  }
  return std::nullopt;
}

std::int32_t ConvertHexDigits(std::string_view digits) {
  constexpr int kMaxSignificantDigits = 8;
  if (digits.empty()) ThrowInvalidNumericInput();
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const std::optional<unsigned> digit = HexDigitValue(c);
    if (!digit) ThrowInvalidNumericInput();
    if (significant > 0 || *digit != 0) ++significant;
    if (significant > kMaxSignificantDigits) ThrowInvalidNumericInput();
    value = value * 16 + *digit;
  }
  return static_cast<std::int32_t>(value);  // two's complement: $80000000 and up are negative
}

std::int32_t ConvertDecimal(std::string_view token) {
  Scanner scanner(token);
  const bool negative = scanner.Accept('-');
  if (!negative) scanner.Accept('+');
  const std::string_view digits = scanner.Rest();
  if (digits.empty()) ThrowInvalidNumericInput();
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (char c : digits) {
    if (!IsDigit(c)) ThrowInvalidNumericInput();
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) ThrowInvalidNumericInput();  // also keeps the sum from overflowing
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// ---- real -----------------------------------------------------------------

struct RealSpelling {
  bool negative = false;
  bool hasMantissaDigits = false;  // a digit before or after the point
};

bool MatchExponent(Scanner& scanner) {
  if (!scanner.AcceptOneOf("Ee")) return true;  // the exponent is optional
  scanner.AcceptOneOf("+-");
  return scanner.AcceptDigits() > 0;
}

std::optional<RealSpelling> MatchReal(std::string_view token) {
  Scanner scanner(token);
  RealSpelling spelling;
  spelling.negative = scanner.Accept('-');
  if (!spelling.negative) scanner.Accept('+');
  if (scanner.AtEnd()) return std::nullopt;  // a sign alone, or nothing at all
  std::size_t digits = scanner.AcceptDigits();
  if (scanner.Accept('.')) digits += scanner.AcceptDigits();
  spelling.hasMantissaDigits = digits > 0;
  if (!MatchExponent(scanner) || !scanner.AtEnd()) return std::nullopt;
  return spelling;
}

locale_t ClassicLocale() {
  const locale_t classic = CLocale();
  if (classic == locale_t{}) throw OutOfMemoryError();
  return classic;
}

// The decimal value, correctly rounded to a 64-bit significand. The text
// has passed MatchReal, so the C library sees nothing but decimal digits,
// a point, an exponent and signs: never words or hexadecimal floats.
long double DecimalToExtended(std::string_view spelled) {
  const std::string text(spelled);  // strtold wants a terminated string
  char* end = nullptr;
  const long double value = strtold_l(text.c_str(), &end, ClassicLocale());
  if (end != text.c_str() + text.size()) ThrowInvalidNumericInput();
  return value;
}

// The smallest magnitude that rounds to infinity as a double: the largest
// double plus half its last place (that tie goes to the even neighbour,
// which is infinity). Every extended value below it rounds to a finite one.
constexpr long double kDoubleOverflowThreshold = 0x1.fffffffffffff8p1023L;

double RoundToDouble(long double value) {
  if (std::fabs(value) >= kDoubleOverflowThreshold) throw FloatOverflowError();
  return static_cast<double>(value);
}

}  // namespace

std::int32_t ConvertOrderToken(std::string_view token) {
  if (const std::optional<std::string_view> hexDigits = HexDigitsAfterPrefix(token)) {
    return ConvertHexDigits(*hexDigits);
  }
  return ConvertDecimal(token);
}

double ConvertRealToken(std::string_view token) {
  const std::optional<RealSpelling> spelling = MatchReal(token);
  if (!spelling) ThrowInvalidNumericInput();
  if (!spelling->hasMantissaDigits) return spelling->negative ? -0.0 : 0.0;
  return RoundToDouble(DecimalToExtended(token));
}

}  // namespace qalt
