// The diagnosis of a matrix and the sentences made from it, on any matrix
// at all: it ends, throws nothing, says every finding in a whole sentence,
// and the quick screen that lets a report skip it never passes a matrix in
// which the diagnosis would find something to warn of.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/explanation.h"
#include "core/error.h"
#include "fuzz/byte_matrix.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "output/diagnosis_text.h"
#include "stats/diagnosis/diagnosis.h"
#include "stats/sweep/sweep_record.h"

namespace qalt::fuzz {
namespace {

Violation CheckCheckLines(const std::vector<std::string>& lines, const MatrixDiagnosis& d) {
  constexpr std::size_t kAlwaysShown = 6;
  if (lines.size() < kAlwaysShown) return "the matrix check has " + std::to_string(lines.size()) + " lines";
  for (const std::string& line : lines) {
    if (line.rfind("check: ", 0) != 0) return "a matrix check line \"" + line + "\" lacks its prefix";
  }
  if (d.order < 0) return "a negative order";
  return CheckSentences(lines, "the matrix check line");
}

// Some of the values as uncertain, as the default engine's bounds may say.
qalt::analysis::UncertainValues SomeUncertain(const SweepRecord& record) {
  qalt::analysis::UncertainValues uncertain;
  for (std::size_t k = 0; k < record.pairs.size(); k += 3) {
    uncertain.pairs.emplace_back(record.pairs[k].i, record.pairs[k].j);
  }
  uncertain.kmo = record.pairs.size() % 2 == 1;
  return uncertain;
}

Violation CheckExplanations(const MatrixStore& store, const MatrixDiagnosis& d, const SweepRecord& record) {
  if (record.failure) {
    if (Violation v =
            CheckSentences(qalt::analysis::ExplainFailure(store, d, *record.failure, record.failedPair),
                           "the failure's explanation")) {
      return v;
    }
    if (!qalt::analysis::DoubtfulResultWarnings(store, d, record).empty()) return "warnings for a failed run";
  } else {
    if (Violation v = CheckSentences(qalt::analysis::DoubtfulResultWarnings(store, d, record), "the warning"))
      return v;
    if (Violation v =
            CheckSentences(qalt::analysis::DoubtfulResultWarnings(store, d, record, SomeUncertain(record)),
                           "the warning of uncertain values")) {
      return v;
    }
  }
  // Any failure may be explained, wherever it stopped.
  for (const Error& error : {FloatInvalidError(), FloatDivideByZeroError(), FloatOverflowError()}) {
    for (const auto& pair : {std::optional<std::pair<int, int>>{}, std::optional(std::pair(1, 0))}) {
      if (Violation v =
              CheckSentences(qalt::analysis::ExplainFailure(store, d, error, pair), "the explanation")) {
        return v;
      }
    }
  }
  return std::nullopt;
}

// What the screen promises of a matrix it passes.
Violation CheckScreen(const MatrixStore& store, const MatrixDiagnosis& d, const SweepRecord& record) {
  if (!SurelyProperCorrelationMatrix(store)) return std::nullopt;
  const std::string passed = "the screen passes a matrix ";
  if (!d.Finite() || !d.outsideUnitRange.empty()) return passed + "with entries outside [-1, 1]";
  if (!d.PositiveDefinite()) return passed + "that is not positive definite";
  if (d.Singular()) return passed + "with a linear dependency";
  if (!d.perfectPairs.empty()) return passed + "with a perfectly correlated pair";
  if (d.indefinite) return passed + "that the diagnosis finds indefinite";
  const std::vector<std::string> warnings = qalt::analysis::DoubtfulResultWarnings(store, d, record);
  if (!warnings.empty()) return passed + "of which the report warns: " + warnings[0];
  return std::nullopt;
}

Violation CheckDiagnosed(const MatrixStore& store) {
  const CommaLocale commaLocale;
  const MatrixDiagnosis d = DiagnoseMatrix(store);
  if (d.order != store.MatrixOrder) return "the diagnosis is of another order";
  if (Violation v = CheckCheckLines(output::DiagnosisLines(d), d)) return v;
  if (Violation v = CheckCheckLines(output::DiagnosisLines(d, store), d)) return v;
  const SweepRecord record = RecordSweep(store);
  if (Violation v = CheckExplanations(store, d, record)) return v;
  return CheckScreen(store, d, record);
}

}  // namespace

Violation CheckDiagnosis(std::string_view bytes) {
  return GuardedCheck([&] { return CheckDiagnosed(ByteMatrix(bytes, 1, kLargestPipelineOrder)); });
}

}  // namespace qalt::fuzz
