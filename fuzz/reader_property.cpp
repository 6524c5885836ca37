// The reader's properties over arbitrary bytes.
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "core/error.h"
#include "fuzz/allocation_meter.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "matrix/input_file.h"
#include "matrix/matrix_reader.h"
#include "matrix/matrix_store.h"
#include "matrix/number_syntax.h"

namespace qalt::fuzz {
namespace {

// What one load left: the store as far as it got, and the error if one was
// raised. Anything but a qalt::Error escapes to GuardedCheck.
struct Outcome {
  MatrixStore store;
  std::optional<Error> error;
};

Outcome Load(std::string_view bytes, MatrixStore store = {}) {
  try {
    LoadMatrixBytes(bytes, store);
    return {std::move(store), std::nullopt};
  } catch (const Error& e) {
    return {std::move(store), e};
  }
}

bool BitwiseEqual(const MatrixStore& a, const MatrixStore& b) {
  if (a.MatrixOrder != b.MatrixOrder || a.CorrMatrix.size() != b.CorrMatrix.size()) return false;
  for (std::size_t i = 0; i < a.CorrMatrix.size(); ++i) {
    const auto& x = a.CorrMatrix[i];
    const auto& y = b.CorrMatrix[i];
    if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

Violation CheckShape(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (n < 0 || n > kMaxMatrixOrder) return "order out of range: " + std::to_string(n);
  if (store.CorrMatrix.size() != static_cast<std::size_t>(n)) return "row count differs from order";
  for (const auto& row : store.CorrMatrix) {
    if (row.size() != static_cast<std::size_t>(n)) return "row length differs from order";
    for (const double value : row) {
      if (!std::isfinite(value)) return "a value that is not finite";
    }
  }
  return std::nullopt;
}

// The bytes of the row array and the rows of an order-n matrix, with room
// for the allocator's rounding, an error's message and the bounded working
// memory of one token, however long it is. An order that is refused gets
// nothing.
std::size_t MatrixBytesBound(int n) {
  const auto rows = static_cast<std::size_t>(n < 0 || n > kMaxMatrixOrder ? 0 : n);
  const std::size_t perRow = rows * sizeof(double) + 32;
  return rows * perRow + rows * sizeof(std::vector<double>) + kTokenWorkingBytes + 1024;
}

// A file that spells the store: every value with 17 significant digits,
// which identify a double, lines ending in CR LF.
std::string WrittenBack(const MatrixStore& store) {
  std::string text = std::to_string(store.MatrixOrder) + "\r\n";
  char buffer[64];
  for (const auto& row : store.CorrMatrix) {
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j > 0) text += ' ';
      const auto end =
          std::to_chars(buffer, buffer + sizeof buffer, row[j], std::chars_format::general, 17).ptr;
      text.append(buffer, end);
    }
    text += "\r\n";
  }
  return text;
}

// A store an earlier load left behind: more rows than small orders have,
// rows of every length, values that no file here spells.
MatrixStore EarlierLoad() {
  MatrixStore store;
  store.MatrixOrder = 9;
  for (std::size_t i = 0; i < 9; ++i) store.CorrMatrix.emplace_back(i * 3, std::nan(""));
  return store;
}

// A failed load may leave the store partly rewritten, so only the outcome
// of a successful one has to be the same.
Violation CheckAgreement(const Outcome& fresh, const Outcome& reused) {
  if (fresh.error.has_value() != reused.error.has_value()) {
    return "an earlier load changed whether the load succeeds";
  }
  if (fresh.error) {
    if (fresh.error->kind() != reused.error->kind() || fresh.error->message() != reused.error->message()) {
      return "an earlier load changed the error";
    }
    return std::nullopt;
  }
  if (!BitwiseEqual(fresh.store, reused.store)) return "an earlier load left something in the store";
  return std::nullopt;
}

Violation CheckRoundTrip(const MatrixStore& store) {
  const std::string text = WrittenBack(store);
  const Outcome again = Load(text);
  if (again.error) return "the written-back file fails: " + again.error->message();
  if (!BitwiseEqual(again.store, store)) return "the written-back file reads differently:\n" + text;
  return std::nullopt;
}

// Rows read straight from the bytes in view give what reading token by
// token gives, or the same error.
Violation CheckPlainRows(std::string_view bytes, const Outcome& fresh) {
  TrickleSource trickle(bytes);
  Outcome general;
  try {
    LoadMatrixSource(trickle, general.store);
  } catch (const Error& e) {
    general.error = e;
  }
  if (fresh.error.has_value() != general.error.has_value() ||
      (fresh.error && fresh.error->message() != general.error->message())) {
    return "the error differs when the file is read token by token";
  }
  if (!fresh.error && !BitwiseEqual(fresh.store, general.store))
    return "the file reads otherwise token by token";
  return std::nullopt;
}

// The file arriving in pieces, as from a pipe, reads as it does whole.
Violation CheckPieces(std::string_view bytes, const Outcome& fresh) {
  PieceStream stream(bytes);
  InputDescriptor input(stream);
  Outcome pieces;
  try {
    LoadInputFrom(input, InputFormat::Qalt, {}, pieces.store);
  } catch (const Error& e) {
    pieces.error = e;
  }
  if (fresh.error.has_value() != pieces.error.has_value() ||
      (fresh.error && fresh.error->message() != pieces.error->message())) {
    return "the error differs when the file arrives in pieces";
  }
  if (!fresh.error && !BitwiseEqual(fresh.store, pieces.store)) return "the file reads otherwise in pieces";
  return std::nullopt;
}

Violation CheckReaderOutcomes(std::string_view bytes) {
  ResetAllocationPeak();
  const Outcome fresh = Load(bytes);
  const std::size_t peak = AllocationPeakSinceReset();

  if (fresh.error) {
    if (Violation v = UnexpectedReaderError(*fresh.error)) return v;
  } else if (Violation v = CheckShape(fresh.store)) {
    return v;
  }
  if (peak > MatrixBytesBound(fresh.store.MatrixOrder)) {
    return "the load held " + std::to_string(peak) + " bytes, more than its matrix needs";
  }
  if (Violation v = CheckAgreement(fresh, Load(bytes, EarlierLoad()))) return v;
  if (Violation v = CheckPlainRows(bytes, fresh)) return v;
  if (Violation v = CheckPieces(bytes, fresh)) return v;
  if (!fresh.error) return CheckRoundTrip(fresh.store);
  return std::nullopt;
}

}  // namespace

Violation CheckReader(std::string_view bytes) {
  return GuardedCheck([&] { return CheckReaderOutcomes(bytes); });
}

}  // namespace qalt::fuzz
