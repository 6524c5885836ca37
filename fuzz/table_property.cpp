// The delimited readers' properties over arbitrary bytes: as a guessed
// input, as a table and as raw data.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "matrix/byte_source.h"
#include "matrix/data_reader.h"
#include "matrix/input_file.h"
#include "matrix/table_reader.h"
#include "stats/polychoric/polychoric.h"

namespace qalt::fuzz {
namespace {

bool IsReadingError(const Error& e) {
  switch (e.kind()) {
    case ErrorKind::TableFormat:
    case ErrorKind::TooManyVariables:
    case ErrorKind::OrderTooLarge:
    case ErrorKind::RangeCheck:
    case ErrorKind::FloatOverflow: return true;
    case ErrorKind::InputOutput: return e.ioCode() == 106;
    default: return false;
  }
}

Violation CheckStore(const MatrixStore& store, InputFormat format) {
  const auto n = static_cast<std::size_t>(store.MatrixOrder);
  if (store.MatrixOrder < 0 || store.MatrixOrder > kMaxTableVariables) return "order out of range";
  if (store.CorrMatrix.size() != n) return "row count differs from order";
  if (!store.VariableNames.empty() && store.VariableNames.size() != n) return "names differ from order";
  for (std::size_t i = 0; i < n; ++i) {
    if (store.CorrMatrix[i].size() != n) return "row length differs from order";
    for (std::size_t j = 0; j < n; ++j) {
      const double r = store.CorrMatrix[i][j];
      if (!std::isfinite(r)) return "a value that is not finite";
      if (format == InputFormat::Data && (std::fabs(r) > 1 + 1e-12 || r != store.CorrMatrix[j][i])) {
        return "a computed correlation outside [-1, 1] or asymmetric";
      }
    }
  }
  if (format == InputFormat::Data && (!store.CaseCount || *store.CaseCount < 3)) return "no case count";
  return std::nullopt;
}

Violation CheckOne(std::string_view bytes, InputFormat format) {
  MatrixStore store;
  try {
    LoadInputBytes(bytes, format, {}, store);
  } catch (const Error& e) {
    if (!IsReadingError(e)) return "an unexpected error: " + e.message();
    return std::nullopt;
  }
  return CheckStore(store, format);
}

// A load's store, or the message and cause of the error it fails with.
std::string LoadOutcome(const std::function<void(MatrixStore&)>& load) {
  MatrixStore store;
  try {
    load(store);
  } catch (const Error& e) {
    return "error: " + e.message() + " / " + e.cause();
  }
  std::string outcome = std::to_string(store.MatrixOrder) + " cases " +
                        (store.CaseCount ? std::to_string(*store.CaseCount) : std::string("none"));
  for (const std::vector<double>& row : store.CorrMatrix) {
    for (const double value : row) outcome += " " + std::to_string(std::bit_cast<std::uint64_t>(value));
  }
  for (const std::string& name : store.VariableNames) outcome += " [" + name + "]";
  return outcome;
}

// The input arriving in pieces, as from a pipe, reads as it does whole: the
// looks of the guesses are kept for the read after them.
Violation CheckPieces(std::string_view bytes) {
  for (InputFormat format : {InputFormat::Guess, InputFormat::Table, InputFormat::Data}) {
    const std::string whole =
        LoadOutcome([&](MatrixStore& store) { LoadInputBytes(bytes, format, {}, store); });
    const std::string pieces = LoadOutcome([&](MatrixStore& store) {
      PieceStream stream(bytes);
      InputDescriptor input(stream);
      LoadInputFrom(input, format, {}, store);
    });
    if (whole != pieces) {
      return "an input in pieces reads as \"" + pieces.substr(0, 200) + "\", whole as \"" +
             whole.substr(0, 200) + "\" (format " + std::to_string(static_cast<int>(format)) + ")";
    }
  }
  return std::nullopt;
}

// A table's store, or the message of the error it fails with.
std::string TableOutcome(ByteSource& source, char delimiter) {
  MatrixStore store;
  try {
    ReadTable(source, delimiter, store);
  } catch (const Error& e) {
    return "error: " + e.message() + " / " + e.cause();
  }
  std::string outcome = std::to_string(store.MatrixOrder);
  for (const std::vector<double>& row : store.CorrMatrix) {
    for (const double value : row) outcome += " " + std::to_string(std::bit_cast<std::uint64_t>(value));
  }
  for (const std::string& name : store.VariableNames) outcome += " [" + name + "]";
  return outcome;
}

// Rows read straight from the bytes in view give what the general way gives.
Violation CheckPlainRows(std::string_view bytes) {
  for (const char delimiter : {',', ';', '\t'}) {
    MemoryByteSource whole(bytes);
    TrickleSource trickle(bytes);
    const std::string plain = TableOutcome(whole, delimiter);
    const std::string general = TableOutcome(trickle, delimiter);
    if (plain != general) {
      return std::string("a table under '") + delimiter + "' reads as \"" + plain.substr(0, 200) +
             "\" from the bytes in view, as \"" + general.substr(0, 200) + "\" cell by cell";
    }
  }
  return std::nullopt;
}

// Raw data's store, or the message of the error it fails with.
std::string DataOutcome(ByteSource& source, char delimiter) {
  MatrixStore store;
  try {
    ReadData(source, delimiter, {}, store);
  } catch (const Error& e) {
    return "error: " + e.message() + " / " + e.cause();
  }
  std::string outcome =
      std::to_string(store.MatrixOrder) + " " + std::to_string(store.CaseCount.value_or(-1));
  for (const std::vector<double>& row : store.CorrMatrix) {
    for (const double value : row) outcome += " " + std::to_string(std::bit_cast<std::uint64_t>(value));
  }
  for (const std::string& name : store.VariableNames) outcome += " [" + name + "]";
  for (const std::string& note : store.ReadingNotes) outcome += " (" + note + ")";
  return outcome;
}

// Cases read straight from the bytes in view give what the general way
// gives: the same correlations, names, labels and notes, or the same error.
Violation CheckPlainCases(std::string_view bytes) {
  for (const char delimiter : {',', ';', '\t'}) {
    MemoryByteSource whole(bytes);
    TrickleSource trickle(bytes);
    const std::string plain = DataOutcome(whole, delimiter);
    const std::string general = DataOutcome(trickle, delimiter);
    if (plain != general) {
      return std::string("raw data under '") + delimiter + "' read as \"" + plain.substr(0, 200) +
             "\" from the bytes in view, as \"" + general.substr(0, 200) + "\" cell by cell";
    }
  }
  return std::nullopt;
}

// Whether a polychoric estimate is one: a symmetric matrix of unit diagonal
// and entries in [-1, 1], rising thresholds one fewer than the categories,
// and a standard error wherever the pair is not on the boundary, where r is
// -1 or 1.
Violation CheckPolychoricResult(const PolychoricResult& result) {
  const std::size_t p = result.matrix.size();
  if (result.categories.size() != p || result.thresholds.size() != p) return "a variable without thresholds";
  for (std::size_t v = 0; v < p; ++v) {
    if (result.thresholds[v].size() + 1 != result.categories[v].size())
      return "thresholds and categories differ";
    if (!std::is_sorted(result.thresholds[v].begin(), result.thresholds[v].end()))
      return "thresholds that do not rise";
  }
  std::vector<bool> bound(p * p, false);
  for (const BoundaryPair& pair : result.boundary) {
    if (std::fabs(pair.r) != 1 || pair.cause.empty()) return "a boundary pair without its bound or its cause";
    bound[pair.i * p + pair.j] = true;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < p; ++i) {
    if (result.matrix[i][i] != 1) return "a diagonal entry other than 1";
    for (std::size_t j = i + 1; j < p; ++j, ++at) {
      const double r = result.matrix[i][j];
      if (!(std::fabs(r) <= 1) || r != result.matrix[j][i])
        return "an estimate outside [-1, 1] or asymmetric";
      if (bound[i * p + j] != std::isnan(result.se[at])) return "a standard error missing inside the bounds";
      if (result.cases[at] < 3) return "a pair of fewer than 3 cases";
    }
  }
  return std::nullopt;
}

std::string PolychoricOutcome(const MatrixStore& read, const PolychoricOptions& options) {
  MatrixStore store = read;
  try {
    const PolychoricResult result = ComputePolychoric(store, options);
    if (Violation v = CheckPolychoricResult(result)) return "violation: " + *v;
    std::string outcome;
    for (const std::vector<double>& row : result.matrix) {
      for (const double value : row) outcome += " " + std::to_string(std::bit_cast<std::uint64_t>(value));
    }
    return outcome;
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::TableFormat) return "violation: an unexpected error: " + e.message();
    return "error: " + e.message();
  }
}

// Raw data read for polychoric correlations give an estimate or refuse a
// variable or pair by name, the same on one thread as on many.
Violation CheckPolychoric(std::string_view bytes) {
  for (const bool pairwise : {false, true}) {
    DataOptions options;
    options.method = CorrelationMethod::Polychoric;
    options.pairwise = pairwise;
    MatrixStore read;
    try {
      LoadInputBytes(bytes, InputFormat::Data, options, read);
    } catch (const Error& e) {
      if (!IsReadingError(e)) return "an unexpected error: " + e.message();
      continue;
    }
    const std::string many = PolychoricOutcome(read, {pairwise, 0, 0});
    if (many.rfind("violation: ", 0) == 0) return many.substr(11);
    if (PolychoricOutcome(read, {pairwise, 0, 1}) != many) return "another estimate on one thread";
  }
  return std::nullopt;
}

}  // namespace

Violation CheckTables(std::string_view bytes) {
  return GuardedCheck([&]() -> Violation {
    if (Violation v = CheckPieces(bytes)) return v;
    for (InputFormat format : {InputFormat::Guess, InputFormat::Table, InputFormat::Data}) {
      if (Violation v = CheckOne(bytes, format)) return v;
    }
    if (Violation v = CheckPlainRows(bytes)) return v;
    if (Violation v = CheckPlainCases(bytes)) return v;
    return CheckPolychoric(bytes);
  });
}

}  // namespace qalt::fuzz
