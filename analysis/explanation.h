#pragma once
// Why a computation failed, and why a result that came out may mean
// nothing: plain sentences that name the variables behind it, shown after
// the failure's own message or as warnings beside the report.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/certify.h"
#include "stats/diagnosis.h"
#include "stats/sweep.h"

namespace qalt::analysis {

// First, for a matrix from raw data of no more cases than variables, that
// (TooFewCasesSentence); then the failure's cause in the matrix, when the
// diagnosis finds one (the first of: entries that are not finite, entries
// outside [-1, 1], identical or perfectly correlated variables, a linear
// dependency, indefiniteness, near singularity), then the pair at which the
// computation stopped (i, j from 0, as SweepRecord::failedPair). One sentence per element. Variables by
// the store's names when it has them, else by number.
std::vector<std::string> ExplainFailure(const MatrixStore& store, const Error& error,
                                        std::optional<std::pair<int, int>> failedPair);
// The same with a diagnosis of the store already made.
std::vector<std::string> ExplainFailure(const MatrixStore& store, const MatrixDiagnosis& diagnosis,
                                        const Error& error, std::optional<std::pair<int, int>> failedPair);

// ExplainFailure's sentences and the variables they name (from 0, ascending,
// each once): those of the cause, then the pair at which it stopped.
struct FailureExplanation {
  std::vector<std::string> sentences;
  std::vector<int> variables;
};
FailureExplanation ExplainFailureWithVariables(const MatrixStore& store, const MatrixDiagnosis& diagnosis,
                                               const Error& error,
                                               std::optional<std::pair<int, int>> failedPair);

// Whether `error` is a failure of the arithmetic, which the matrix can
// explain; a shortage of memory, say, is not.
bool IsArithmeticFailure(const Error& error);

// `error` with ExplainFailure's sentences as its cause, one a line, when it
// is a failure of the arithmetic; a value left unsettled with the
// TooFewCasesSentence before its cause, when there is one; any other failure
// as it is.
Error ExplainedFailure(const MatrixStore& store, const MatrixDiagnosis& diagnosis, const Error& error,
                       std::optional<std::pair<int, int>> failedPair);
Error ExplainedFailure(const MatrixStore& store, const Error& error,
                       std::optional<std::pair<int, int>> failedPair);
// `error` with the explanation's sentences as its cause, one a line.
Error WithExplanation(const Error& error, const FailureExplanation& explanation);

// The printed values of a run that the engine could not certify in their
// last digit: pairs (i, j) from 0 and the KMO measure.
struct UncertainValues {
  std::vector<std::pair<int, int>> pairs;
  bool kmo = false;
};

// The values of `record` whose certificate is not certain.
UncertainValues UncertainValuesOf(const SweepRecord& record, const ResultCertificates& certificates);

// Whether `store` was computed from raw data of no more cases than
// variables, which makes any report of it meaningless whatever the matrix
// looks like: a sound look is then no reason to skip the warnings.
bool TooFewCases(const MatrixStore& store);

// For a run that succeeded, a sentence for each reason the report may mean
// nothing: too few cases for the variables, first; entries that are not
// finite or lie outside [-1, 1]; a singular matrix (how many partial
// correlations print as +-1, and which variables depend on which); a matrix
// that is not positive definite (which printed values exceed 1 in
// magnitude); and, when given, the values not certain in their last digit
// (not for a singular matrix, whose values the singular warning already
// disowns). Empty for a failed run or a sound matrix from enough cases.
std::vector<std::string> DoubtfulResultWarnings(
    const MatrixStore& store, const SweepRecord& record,
    const std::optional<UncertainValues>& uncertain = std::nullopt);
std::vector<std::string> DoubtfulResultWarnings(
    const MatrixStore& store, const MatrixDiagnosis& diagnosis, const SweepRecord& record,
    const std::optional<UncertainValues>& uncertain = std::nullopt);

}  // namespace qalt::analysis
