#include "matrix/number_syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/error.h"
#include "matrix/decimal_value.h"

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
  if (const std::optional<double> value = ShortDoubleValue(token)) return *value;
  const std::optional<RealSpelling> spelling = MatchReal(token);
  if (!spelling) ThrowInvalidNumericInput();
  if (!spelling->hasMantissaDigits) return spelling->negative ? -0.0 : 0.0;
  // MatchReal let through only digits, a point, an exponent and signs: the C
  // library never sees words or hexadecimal floats.
  return RoundToDouble(LibraryDecimalValue(token));
}

// ---- tokens of any length ---------------------------------------------------

bool OrderTokenBuilder::IsRedundantLeadingZero(char c) const {
  if (c != '0' || !kept_.ends_with("00")) return false;
  const std::string_view before = std::string_view(kept_).substr(0, kept_.size() - 2);
  static constexpr std::array<std::string_view, 8> kStarts = {"", "+", "-", "$", "x", "X", "0x", "0X"};
  return std::find(kStarts.begin(), kStarts.end(), before) != kStarts.end();
}

void OrderTokenBuilder::Add(char c) {
  if (tooLong_ || IsRedundantLeadingZero(c)) return;
  if (kept_.size() == kMaxKeptBytes) {
    tooLong_ = true;
    kept_.clear();
    return;
  }
  kept_ += c;
}

std::int32_t OrderTokenBuilder::Convert() const {
  if (tooLong_) ThrowInvalidNumericInput();
  return ConvertOrderToken(kept_);
}

namespace {

// Far beyond the exponent of any finite extended value, for every count of
// kept digits: 0.d... times ten to this overflows, and to its negative is zero.
constexpr std::int64_t kExponentBound = 100000;
// Where an exponent's own digits stop counting; the sum with the digit counts
// then stays far inside 64 bits.
constexpr std::int64_t kExponentSaturation = 1'000'000'000'000;

// Appends `c` to `text`, which never holds more than `limit` characters.
// Past a short token's size the whole room is taken at once: doubling would
// end near twice `limit` and break the bound on a token's working memory.
void AppendWithin(std::string& text, char c, std::size_t limit) {
  constexpr std::size_t kShortToken = 32;
  if (text.size() == text.capacity() && text.capacity() >= kShortToken) text.reserve(limit);
  text += c;
}

}  // namespace

void RealTokenBuilder::AddMantissaDigit(char c, bool inFraction) {
  hasMantissaDigits_ = true;
  if (digits_.empty() && c == '0') {
    if (inFraction) ++leadingFractionZeros_;
    return;
  }
  if (!inFraction) ++integerDigits_;
  if (digits_.size() < kMaxDigits) {
    AppendWithin(digits_, c, kMaxDigits);
  } else if (c != '0') {
    nonzeroDropped_ = true;
  }
}

void RealTokenBuilder::AddExponentDigit(char c) {
  exponent_ = std::min(exponent_ * 10 + (c - '0'), kExponentSaturation);
}

void RealTokenBuilder::Add(char c) {
  if (++length_ <= kVerbatimBytes) AppendWithin(verbatim_, c, kVerbatimBytes);
  const bool digit = IsDigit(c);
  const bool exponentMark = c == 'E' || c == 'e';
  switch (part_) {
    case Part::Start:
      if (c == '-' || c == '+') {
        negative_ = c == '-';
        part_ = Part::Sign;
        return;
      }
      [[fallthrough]];
    case Part::Sign:
    case Part::Integer:
      if (digit) {
        AddMantissaDigit(c, false);
        part_ = Part::Integer;
      } else if (c == '.') {
        part_ = Part::Fraction;
      } else {
        part_ = exponentMark ? Part::ExponentMark : Part::Invalid;
      }
      return;
    case Part::Fraction:
      if (digit) {
        AddMantissaDigit(c, true);
      } else {
        part_ = exponentMark ? Part::ExponentMark : Part::Invalid;
      }
      return;
    case Part::ExponentMark:
      if (c == '-' || c == '+') {
        exponentNegative_ = c == '-';
        part_ = Part::ExponentSign;
        return;
      }
      [[fallthrough]];
    case Part::ExponentSign:
    case Part::Exponent:
      if (digit) AddExponentDigit(c);
      part_ = digit ? Part::Exponent : Part::Invalid;
      return;
    case Part::Invalid: return;
  }
}

// "[-]0.DIGITS[1]eE": the kept digits, a nonzero digit standing for all
// that were dropped, and the exponent that puts the point back.
std::string RealTokenBuilder::FoldedText() const {
  const std::int64_t exponent =
      (exponentNegative_ ? -exponent_ : exponent_) + integerDigits_ - leadingFractionZeros_;
  std::string text;
  // "-0.", the digits, the dropped digits' mark, "e" and an exponent of at
  // most seven characters.
  text.reserve(3 + std::max<std::size_t>(digits_.size(), 1) + 1 + 1 + 7);
  text += negative_ ? "-0." : "0.";
  if (digits_.empty()) text += '0';
  else text += digits_;
  if (nonzeroDropped_) text += '1';
  text += 'e';
  text += std::to_string(std::clamp(exponent, -kExponentBound, kExponentBound));
  return text;
}

double RealTokenBuilder::Convert() const {
  if (length_ <= kVerbatimBytes) return ConvertRealToken(verbatim_);
  const bool complete = part_ == Part::Integer || part_ == Part::Fraction || part_ == Part::Exponent;
  if (!complete) ThrowInvalidNumericInput();
  if (!hasMantissaDigits_) return negative_ ? -0.0 : 0.0;
  return RoundToDouble(LibraryDecimalValue(FoldedText()));
}

}  // namespace qalt

namespace qalt {
namespace {

// The text with a decimal comma turned into a point, in `buffer`.
std::string_view WithPoint(std::string_view text, std::string& buffer) {
  if (text.find(',') == std::string_view::npos) return text;
  buffer.assign(text);
  std::replace(buffer.begin(), buffer.end(), ',', '.');
  return buffer;
}

}  // namespace

bool IsCellNumber(std::string_view text, bool commaPoint) {
  Scanner scanner(text);
  if (!scanner.Accept('-')) scanner.Accept('+');
  const std::size_t integer = scanner.AcceptDigits();
  const bool point = scanner.Accept('.') || (commaPoint && scanner.Accept(','));
  const std::size_t fraction = point ? scanner.AcceptDigits() : 0;
  if (integer + fraction == 0) return false;
  return MatchExponent(scanner) && scanner.AtEnd();
}

double ConvertCellNumber(std::string_view text) {
  std::string buffer;
  return ConvertRealToken(WithPoint(text, buffer));
}

double ConvertDataNumber(std::string_view text) {
  std::string buffer;
  std::string_view digits = WithPoint(text, buffer);
  if (digits.starts_with('+')) digits.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return ConvertCellNumber(text);  // tiny, or too large
  if (error != std::errc() || end != digits.data() + digits.size()) ThrowInvalidNumericInput();
  return value;
}

}  // namespace qalt
