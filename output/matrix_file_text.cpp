#include "output/matrix_file_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/error.h"
#include "output/atomic_file.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The reader forms a decimal's value with a 64-bit significand first and
// only then rounds it to a double; this is that reading.
bool ReadsBackAs(std::string_view text, double value) {
  long double extended = 0;
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), extended);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  return std::bit_cast<std::uint64_t>(static_cast<double>(extended)) == std::bit_cast<std::uint64_t>(value);
}

// 17 significant digits put the text within a tenth of a unit in the last
// place of the double, far inside the reach of the second rounding.
std::string SeventeenDigits(double value) {
  char buffer[32];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, result.ptr);
}

// Why the format cannot hold the store's matrix; empty when it can.
std::string Unwritable(const MatrixStore& store) {
  if (store.MatrixOrder > kMaxMatrixOrder) {
    return std::to_string(store.MatrixOrder) + " variables exceed the format's largest order, " +
           std::to_string(kMaxMatrixOrder);
  }
  for (int i = 0; i < store.MatrixOrder; ++i) {
    for (int j = 0; j < store.MatrixOrder; ++j) {
      if (!std::isfinite(store.CorrMatrix[i][j])) {
        return "the value in row " + std::to_string(i + 1) + ", column " + std::to_string(j + 1) +
               " is not a finite number";
      }
    }
  }
  return {};
}

Error UnwritableError(std::string reason, const MatrixStore& store) {
  const ErrorKind kind =
      store.MatrixOrder > kMaxMatrixOrder ? ErrorKind::OrderTooLarge : ErrorKind::FloatInvalid;
  return Error(kind, std::move(reason));
}

}  // namespace

std::string MatrixValueText(double value) {
  std::string text = RoundTripText(value);
  return ReadsBackAs(text, value) ? text : SeventeenDigits(value);
}

std::string MatrixFileText(const MatrixStore& store) {
  if (std::string reason = Unwritable(store); !reason.empty()) throw UnwritableError(reason, store);
  std::string text = std::to_string(store.MatrixOrder);
  text += kLineEnd;
  for (int i = 0; i < store.MatrixOrder; ++i) {
    for (int j = 0; j < store.MatrixOrder; ++j) {
      if (j > 0) text += ' ';
      text += MatrixValueText(store.CorrMatrix[i][j]);
    }
    text += kLineEnd;
  }
  return text;
}

std::string MatrixFileTextFor(const std::string& destination, const MatrixStore& store) {
  if (std::string reason = Unwritable(store); !reason.empty()) {
    throw UnwritableError("Cannot write " + destination + " as a matrix file: " + reason, store);
  }
  return MatrixFileText(store);
}

void WriteMatrixFile(const std::string& path, const MatrixStore& store) {
  WriteFileAtomically(path, MatrixFileTextFor(path, store));
}

}  // namespace qalt::output
