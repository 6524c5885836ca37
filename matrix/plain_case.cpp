#include "matrix/plain_case.h"

#include "matrix/number_syntax.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace qalt {
namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr char kQuote = '"';
// A longer cell goes the general way, which also knows the limit of a cell.
constexpr std::size_t kMaxPlainCellBytes = 64;
constexpr int kMaxExactDigits = 19;                         // still fit 64 bits
constexpr std::uint64_t kMaxExactSignificand = 1ULL << 53;  // every integer up to it is a double
constexpr int kMaxExactPowerOfTen = 22;  // 10^22 is the largest power of ten that is a double

// clang-format off
constexpr double kPowersOfTen[kMaxExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// clang-format on

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes up to the last line end in `text`. Every byte that a scan below
// reads is followed by a line end, which stops every loop: none needs to
// look for the end of the bytes.
std::string_view UpToLastLineEnd(std::string_view text) {
  std::size_t size = text.size();
  while (size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r') --size;
  return text.substr(0, size);
}

class LineScanner {
 public:
  LineScanner(std::string_view text, char delimiter, bool commaPoint, bool firstIsLabel)
      : begin_(text.data()),
        at_(text.data()),
        end_(text.data() + text.size()),
        delimiter_(delimiter),
        commaPoint_(commaPoint),
        firstIsLabel_(firstIsLabel) {}

  bool AtEnd() const { return at_ == end_; }
  // One line of values.size() cells; false when it is not plain.
  bool Line(std::span<double> values);
  // The bytes of the lines read.
  std::size_t Consumed() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  bool IsSpace(char c) const { return c == ' ' || (c == '\t' && delimiter_ != '\t'); }
  void SkipSpaces() {
    while (IsSpace(*at_)) ++at_;
  }
  bool Cell(double& value, bool last);
  bool Label();
  int AddDigits(std::uint64_t& significand);
  bool Number(double& value);
  bool MissingMark(bool quoted);
  bool CellEnd(bool last);

  const char* begin_;
  const char* at_;
  const char* end_;
  char delimiter_;
  bool commaPoint_;
  bool firstIsLabel_;
};

bool LineScanner::Line(std::span<double> values) {
  const char* const start = at_;
  std::size_t first = 0;
  if (firstIsLabel_) {
    if (values.size() < 2 || !Label()) {
      at_ = start;
      return false;
    }
    values[first++] = 0;
  }
  for (std::size_t k = first; k < values.size(); ++k) {
    if (!Cell(values[k], k + 1 == values.size())) {
      at_ = start;
      return false;
    }
  }
  return true;
}

// One cell and the delimiter or line end after it. A cell in quotes, as
// csv.QUOTE_ALL and R's row names write them, is plain when its text is:
// nothing but the number or the missing mark, up to the closing quote.
bool LineScanner::Cell(double& value, bool last) {
  SkipSpaces();
  const bool quoted = *at_ == kQuote;
  if (quoted) ++at_;
  const char* const start = at_;
  if (!Number(value)) {
    at_ = start;
    if (!MissingMark(quoted)) return false;
    value = kMissing;
  }
  if (static_cast<std::size_t>(at_ - start) > kMaxPlainCellBytes) return false;
  if (quoted && *at_++ != kQuote) return false;
  SkipSpaces();
  return CellEnd(last);
}

// A label cell and the delimiter after it: any text without a quote, or any
// text without a quote or a line end inside quotes, spaces around it.
bool LineScanner::Label() {
  SkipSpaces();
  const char* const start = at_;
  if (*at_ == kQuote) {
    ++at_;
    while (*at_ != kQuote && *at_ != '\r' && *at_ != '\n') ++at_;
    if (*at_++ != kQuote) return false;
    SkipSpaces();
  } else {
    while (*at_ != delimiter_ && *at_ != kQuote && *at_ != '\r' && *at_ != '\n') ++at_;
  }
  if (static_cast<std::size_t>(at_ - start) > kMaxPlainCellBytes) return false;
  return *at_++ == delimiter_;
}

// A run of digits appended to `significand` (modulo 2^64: a caller that
// counts more than kMaxExactDigits does not use it); returns their count.
int LineScanner::AddDigits(std::uint64_t& significand) {
  int count = 0;
  for (; IsDigit(*at_); ++at_, ++count)
    significand = significand * 10 + static_cast<std::uint64_t>(*at_ - '0');
  return count;
}

// [sign] (digit {digit} [point {digit}] | point digit {digit}) [exponent].
// Short decimals are converted here: a significand of at most 2^53 and a
// power of ten of at most 10^22 are both exact doubles, so one division or
// multiplication rounds correctly, as std::from_chars does. Others go to
// std::from_chars itself.
bool LineScanner::Number(double& value) {
  bool negative = false;
  if (*at_ == '-' || *at_ == '+') negative = *at_++ == '-';
  const char* const body = at_;
  std::uint64_t significand = 0;
  int digits = 0, fractionDigits = 0;
  digits = AddDigits(significand);
  if (*at_ == '.' || (commaPoint_ && *at_ == ',')) {
    ++at_;
    fractionDigits = AddDigits(significand);
  }
  digits += fractionDigits;
  if (digits == 0) return false;
  int exponent = 0;
  if (*at_ == 'e' || *at_ == 'E') {
    ++at_;
    bool negativeExponent = false;
    if (*at_ == '-' || *at_ == '+') negativeExponent = *at_++ == '-';
    const char* const exponentDigits = at_;
    for (; IsDigit(*at_); ++at_) {
      if (exponent < 100000) exponent = exponent * 10 + (*at_ - '0');
    }
    if (at_ == exponentDigits) return false;
    if (negativeExponent) exponent = -exponent;
  }
  const int power = exponent - fractionDigits;
  if (digits <= kMaxExactDigits && significand <= kMaxExactSignificand && power >= -kMaxExactPowerOfTen &&
      power <= kMaxExactPowerOfTen) {
    const auto magnitude = static_cast<double>(significand);
    const double v = power < 0 ? magnitude / kPowersOfTen[-power] : magnitude * kPowersOfTen[power];
    value = negative ? -v : v;
    return true;
  }
  // std::from_chars takes neither a plus sign nor a decimal comma.
  const std::size_t length = static_cast<std::size_t>(at_ - body);
  if (length + 1 > kMaxPlainCellBytes) return false;
  char text[kMaxPlainCellBytes];
  std::size_t size = 0;
  if (negative) text[size++] = '-';
  for (const char* c = body; c != at_; ++c) text[size++] = *c == ',' ? '.' : *c;
  const auto [end, error] = std::from_chars(text, text + size, value);
  return error == std::errc() && end == text + size;
}

// Spaces around a bare mark are dropped; inside quotes they are the cell's.
bool LineScanner::MissingMark(bool quoted) {
  const char* const start = at_;
  while (*at_ != delimiter_ && *at_ != '\r' && *at_ != '\n' && *at_ != kQuote) ++at_;
  if ((*at_ == kQuote) != quoted) return false;
  const char* last = at_;
  while (!quoted && last != start && IsSpace(last[-1])) --last;
  const std::string_view text(start, static_cast<std::size_t>(last - start));
  at_ = last;
  return IsMissingCell(text);
}

// The delimiter after a cell, or the line end after the last one. A CR at
// the end of the window may be the first half of a CR LF.
bool LineScanner::CellEnd(bool last) {
  if (!last) return *at_++ == delimiter_;
  const std::size_t lineEnd = WholeLineEnd(at_, end_);
  at_ += lineEnd;
  return lineEnd != 0;
}

}  // namespace

std::size_t WholeLineEnd(const char* at, const char* end) {
  if (at == end) return 0;
  if (*at == '\n') return 1;
  if (*at != '\r' || at + 1 == end) return 0;
  return at[1] == '\n' ? 2 : 1;
}

PlainLines ReadPlainLines(std::string_view text, char delimiter, bool commaPoint, std::size_t p,
                          std::span<double> values, bool firstIsLabel) {
  LineScanner scanner(UpToLastLineEnd(text), delimiter, commaPoint, firstIsLabel);
  PlainLines read;
  for (std::size_t next = 0; next + p <= values.size() && !scanner.AtEnd(); next += p, ++read.lines) {
    if (!scanner.Line(values.subspan(next, p))) break;
  }
  read.bytes = scanner.Consumed();
  return read;
}

}  // namespace qalt
