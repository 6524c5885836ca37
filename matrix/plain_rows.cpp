#include "matrix/plain_rows.h"

#include <cstring>
#include <optional>

#include "matrix/decimal_value.h"

namespace qalt {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The values of one line, [begin, end) without its line end; false when it
// is not plain.
bool ReadLine(const char* p, const char* end, std::vector<double>& row) {
  for (double& value : row) {
    while (p != end && IsBlank(*p)) ++p;
    const std::optional<ShortDouble> number =
        ShortDoubleAtStart(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (!number) return false;
    p += number->length;
    if (p != end && !IsBlank(*p)) return false;
    value = number->value;
  }
  return true;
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
    // A CR inside would end the line there.
    if (std::memchr(p, '\r', static_cast<std::size_t>(bodyEnd - p)) != nullptr) break;
    if (!ReadLine(p, bodyEnd, matrix[row])) break;
    p = lineFeed + 1;
    ++read.rows;
  }
  read.bytes = static_cast<std::size_t>(p - text.data());
  return read;
}

}  // namespace qalt
