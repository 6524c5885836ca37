#include "matrix/plain_rows.h"

#include <cstring>
#include <optional>

#include "matrix/common_number.h"
#include "matrix/decimal_value.h"

namespace qalt {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The number at `p` of a line ending at `end`, bytes readable up to
// `readable` (at least kCommonNumberReach past `end` where `kReachable`);
// false when there is none.
template <bool kReachable>
bool ReadNumber(const char*& p, const char* end, const char* readable, double& value) {
  std::size_t length;
  if ((kReachable || readable - p >= static_cast<std::ptrdiff_t>(kCommonNumberReach)) &&
      ReadCommonNumber(p, value, length)) {
    p += length;
    return true;
  }
  const std::optional<ShortDouble> number =
      ShortDoubleAtStart(std::string_view(p, static_cast<std::size_t>(end - p)));
  if (!number) return false;
  p += number->length;
  value = number->value;
  return true;
}

// The values of one line, [begin, end) without its line end, each followed
// by blanks or by the end; where the blanks after the last one stop, or
// nothing when it is not plain.
template <bool kReachable>
const char* ReadValues(const char* p, const char* end, const char* readable, std::vector<double>& row) {
  while (p != end && IsBlank(*p)) ++p;
  for (double& value : row) {
    if (!ReadNumber<kReachable>(p, end, readable, value)) return nullptr;
    if (p == end) continue;  // a value still wanted then finds no number
    if (!IsBlank(*p)) return nullptr;
    do ++p;
    while (p != end && IsBlank(*p));
  }
  return p;
}

// Most lines end far enough before the last readable byte for every number
// on them to be read in one pass without a look at how far it may reach.
const char* ReadLine(const char* p, const char* end, const char* readable, std::vector<double>& row) {
  if (readable - end >= static_cast<std::ptrdiff_t>(kCommonNumberReach)) {
    return ReadValues<true>(p, end, readable, row);
  }
  return ReadValues<false>(p, end, readable, row);
}

}  // namespace

PlainRows ReadPlainRows(std::string_view text, std::size_t first, TReal2DArray& matrix) {
  PlainRows read;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (std::size_t row = first; row < matrix.size(); ++row) {
    const auto* lineFeed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lineFeed == nullptr) break;
    const char* bodyEnd = lineFeed != p && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
    const char* valuesEnd = ReadLine(p, bodyEnd, end, matrix[row]);
    if (valuesEnd == nullptr) break;
    // A CR in the rest would end the line there. None lies among the values:
    // each is followed by a blank or by the line's end.
    if (std::memchr(valuesEnd, '\r', static_cast<std::size_t>(bodyEnd - valuesEnd)) != nullptr) break;
    p = lineFeed + 1;
    ++read.rows;
  }
  read.bytes = static_cast<std::size_t>(p - text.data());
  return read;
}

}  // namespace qalt
