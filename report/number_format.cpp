#include "report/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/decimal_rounding.h"

namespace qalt {

namespace {

// UTF-8 characters, so that a separator of two bytes takes one place.
int CharacterCount(std::string_view text) {
  return static_cast<int>(std::count_if(
      text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::string PadLeft(std::string text, int width) {
  const int length = CharacterCount(text);
  if (length < width) text.insert(0, static_cast<std::size_t>(width - length), ' ');
  return text;
}

// Digits of a whole number at `out`, the most significant first; the end.
char* WriteDigits(char* out, std::uint64_t value) {
  int count = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++count;
  for (int k = count - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

// Whole thousandths as "[-]<integer><separator><three decimals>", padded
// on the left, written forward at `out`.
char* WriteThousandths(char* out, std::uint64_t thousandths, bool negative, int width,
                       std::string_view decimalSeparator) {
  if (thousandths < 10000 && decimalSeparator.size() == 1) {  // "d.ddd", the report's usual cell
    const bool showsSign = negative && thousandths != 0;
    for (int chars = showsSign + 5; chars < width; ++chars) *out++ = ' ';
    if (showsSign) *out++ = '-';
    const auto value = static_cast<unsigned>(thousandths);
    out[0] = static_cast<char>('0' + value / 1000);
    out[1] = decimalSeparator[0];
    out[2] = static_cast<char>('0' + value / 100 % 10);
    out[3] = static_cast<char>('0' + value / 10 % 10);
    out[4] = static_cast<char>('0' + value % 10);
    return out + 5;
  }
  const std::uint64_t integer = thousandths / 1000;
  const auto decimals = static_cast<unsigned>(thousandths % 1000);
  int integerDigits = 1;
  for (std::uint64_t rest = integer; rest >= 10; rest /= 10) ++integerDigits;
  const bool showsSign = negative && thousandths != 0;
  const int separatorChars = decimalSeparator.size() == 1 ? 1 : CharacterCount(decimalSeparator);
  for (int chars = showsSign + integerDigits + separatorChars + kRoundedDecimals; chars < width; ++chars) {
    *out++ = ' ';
  }
  if (showsSign) *out++ = '-';
  out = WriteDigits(out, integer);
  if (decimalSeparator.size() == 1) {
    *out++ = decimalSeparator[0];
  } else {
    std::memcpy(out, decimalSeparator.data(), decimalSeparator.size());
    out += decimalSeparator.size();
  }
  out[0] = static_cast<char>('0' + decimals / 100);
  out[1] = static_cast<char>('0' + decimals / 10 % 10);
  out[2] = static_cast<char>('0' + decimals % 10);
  return out + kRoundedDecimals;
}

std::string FixedPointText(const LeadingDigits& digits, bool negative, std::string_view decimalSeparator) {
  const std::string rounded = ThousandthsDigits(digits);
  std::string text = negative && !RoundsToZero(rounded) ? "-" : "";
  text.append(rounded, 0, rounded.size() - kRoundedDecimals);
  text += decimalSeparator;
  text.append(rounded, rounded.size() - kRoundedDecimals);
  return text;
}

// From 10^18 up there is no room left for decimals within 18 digits.
std::string ExponentText(const LeadingDigits& digits, bool negative, std::string_view decimalSeparator) {
  std::string text = negative ? "-" : "";
  text += static_cast<char>('0' + digits.d[0]);
  int last = kSignificantDigits - 1;
  while (last > 0 && digits.d[last] == 0) --last;
  if (last > 0) {
    text += decimalSeparator;
    for (int k = 1; k <= last; ++k) text += static_cast<char>('0' + digits.d[k]);
  }
  return text + "E" + std::to_string(digits.exponent);
}

// The computation never hands over such values; still render something.
std::string NonFiniteText(Extended value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FormatInteger(long long value, int width) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return PadLeft(std::string(text, end), width);
}

char* WriteFixed3(char* out, const Extended& value, int width, std::string_view decimalSeparator) {
  const ExtendedBits bits = BitsOf(value);
  if (const std::optional<std::uint64_t> thousandths = ExactThousandths(bits)) {
    return WriteThousandths(out, *thousandths, bits.Negative(), width, decimalSeparator);
  }
  const std::string text = FormatFixed3FromDigits(value, width, decimalSeparator);
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

void AppendFixed3(std::string& line, const Extended& value, int width, std::string_view decimalSeparator) {
  if (width > kMaxFixed3Width || decimalSeparator.size() > kMaxFixed3SeparatorBytes) {
    line += FormatFixed3FromDigits(value, width, decimalSeparator);
    return;
  }
  char text[kFixed3Room];
  line.append(text, static_cast<std::size_t>(WriteFixed3(text, value, width, decimalSeparator) - text));
}

std::string FormatFixed3(const Extended& value, int width, std::string_view decimalSeparator) {
  std::string text;
  AppendFixed3(text, value, width, decimalSeparator);
  return text;
}

std::string FormatFixed3FromDigits(Extended value, int width, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return PadLeft(NonFiniteText(value), width);
  const bool negative = std::signbit(value);
  const LeadingDigits digits = ReduceToLeadingDigits(std::fabs(value));
  const bool exponentForm = digits.exponent >= kSignificantDigits;
  return PadLeft(exponentForm ? ExponentText(digits, negative, decimalSeparator)
                              : FixedPointText(digits, negative, decimalSeparator),
                 width);
}

}  // namespace qalt

namespace qalt {

TableRowText::TableRowText(int order, std::string_view decimalSeparator)
    : decimalSeparator_(decimalSeparator),
      buffer_(kLabelRoom + static_cast<std::size_t>(std::max(order, 0)) * (1 + kFixed3Room)),
      end_(buffer_.data()) {}

void TableRowText::Start(int label) {
  const std::string text = FormatInteger(label, 2);
  end_ = buffer_.data() + text.copy(buffer_.data(), kLabelRoom);
}

namespace {

static_assert(std::endian::native == std::endian::little, "a cell's bytes are written as one word");

// "ddd" for every three decimals, in the low three bytes.
constexpr std::array<std::uint32_t, 1000> kThreeDigits = [] {
  std::array<std::uint32_t, 1000> digits{};
  for (std::uint32_t k = 0; k < digits.size(); ++k) {
    digits[k] = ('0' + k / 100) | (('0' + k / 10 % 10) << 8) | (('0' + k % 10) << 16);
  }
  return digits;
}();

}  // namespace

void TableRowText::AddCell(const Extended& value) {
  const ExtendedBits bits = BitsOf(value);
  const std::optional<std::uint64_t> thousandths = ExactThousandths(bits);
  if (thousandths && *thousandths < 10000 && decimalSeparator_.size() == 1) {
    // " " and "%6.3f" of "d.ddd": seven bytes, written as one word (the room
    // of a cell is far larger).
    const auto value4 = static_cast<std::uint32_t>(*thousandths);
    // The sign is a coin toss too: chosen by arithmetic, not by a branch.
    const auto showsSign =
        static_cast<std::uint64_t>(bits.Negative()) & static_cast<std::uint64_t>(value4 != 0);
    const std::uint64_t cell = ' ' | ((' ' + showsSign * ('-' - ' ')) << 8) |
                               (static_cast<std::uint64_t>('0' + value4 / 1000) << 16) |
                               (std::uint64_t{static_cast<unsigned char>(decimalSeparator_[0])} << 24) |
                               (std::uint64_t{kThreeDigits[value4 % 1000]} << 32);
    std::memcpy(end_, &cell, sizeof cell);
    end_ += 7;
    return;
  }
  *end_++ = ' ';
  end_ = WriteFixed3(end_, value, kCellWidth, decimalSeparator_);
}

}  // namespace qalt
