#include "analysis/explanation.h"

#include <algorithm>
#include <cmath>

#include "analysis/finding_text.h"
#include "report/number_format.h"

namespace qalt::analysis {

namespace {

// Pairs or values listed in one sentence; the rest are counted.
constexpr std::size_t kListedPairs = 3;
// From this many lost digits on, a failure is put down to near singularity.
constexpr int kNearlySingularDigits = 8;

std::string WithMore(std::string sentence, std::size_t more, const std::string& what) {
  if (more == 0) return sentence;
  sentence.pop_back();  // its full stop
  return sentence + "; " + std::to_string(more) + " more " + what + ".";
}

std::vector<const Dependency*> NewDependencies(const MatrixDiagnosis& d) {
  std::vector<const Dependency*> found;
  for (const Dependency& dependency : d.dependencies) {
    if (!RestatesPerfectPair(dependency, d.perfectPairs)) found.push_back(&dependency);
  }
  return found;
}

std::string PerfectPairsSentence(const VariableWords& words, const MatrixDiagnosis& d) {
  return WithMore(PerfectPairSentence(words, d.perfectPairs[0]), d.perfectPairs.size() - 1,
                  d.perfectPairs.size() == 2 ? "pair is identical or perfectly correlated too"
                                             : "pairs are identical or perfectly correlated too");
}

std::string DependenciesSentence(const VariableWords& words, const std::vector<const Dependency*>& found) {
  return WithMore(
      DependencySentence(words, *found[0]), found.size() - 1,
      found.size() == 2 ? "variable depends linearly on others" : "variables depend linearly on others");
}

// The variables behind a singular matrix: the identical pairs first, as the
// simplest cause, else the first dependency.
std::string SingularCause(const VariableWords& words, const MatrixDiagnosis& d) {
  if (!d.perfectPairs.empty()) return PerfectPairsSentence(words, d);
  const std::vector<const Dependency*> found = NewDependencies(d);
  return found.empty() ? "" : DependenciesSentence(words, found);
}

std::string NearlySingularSentence(const MatrixDiagnosis& d) {
  const std::string condition = d.condition ? "its condition number is " + Number(*d.condition)
                                            : "its condition number is too large to compute";
  return "The matrix is nearly singular: " + condition + ", so " + DigitsLostPhrase(d.DigitsLost()) + ".";
}

// A sentence and the variables (from 0) it names.
struct Finding {
  std::string sentence;
  std::vector<int> variables;
};

std::vector<int> CellVariables(const Cell& cell) { return {cell.row, cell.column}; }

// The variables of the sentence SingularCause gives.
std::vector<int> SingularVariables(const MatrixDiagnosis& d) {
  if (!d.perfectPairs.empty()) return {d.perfectPairs[0].first, d.perfectPairs[0].second};
  const std::vector<const Dependency*> found = NewDependencies(d);
  if (found.empty()) return {};
  std::vector<int> variables = {found[0]->dependent};
  for (const Term& term : found[0]->terms) variables.push_back(term.variable);
  return variables;
}

Finding FailureCause(const VariableWords& words, const MatrixDiagnosis& d) {
  // Nothing was factorised, so the diagnosis's figures mean nothing here.
  if (d.order <= 0) return {"The matrix has no variables, so the KMO measure has no pairs to sum.", {}};
  if (!d.notFinite.empty()) return {NotFiniteSentence(d.notFinite), CellVariables(d.notFinite[0])};
  if (!d.outsideUnitRange.empty()) {
    return {OutsideRangeSentence(d.outsideUnitRange), CellVariables(d.outsideUnitRange[0])};
  }
  if (d.Singular() || !d.perfectPairs.empty()) {
    std::string cause = SingularCause(words, d);
    if (!cause.empty()) return {std::move(cause), SingularVariables(d)};
  }
  if (d.indefinite) {
    return {IndefiniteSentence(words, d), d.breakingMinor ? d.breakingMinor->variables : std::vector<int>{}};
  }
  if (d.DigitsLost() >= kNearlySingularDigits) return {NearlySingularSentence(d), {}};
  return {};
}

std::string WhatFailedAtPair(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::FloatInvalid:
      return ": its partial correlation would need the square root of a negative number or zero "
             "divided by zero.";
    case ErrorKind::FloatDivideByZero: return ": its partial correlation would divide by zero.";
    case ErrorKind::FloatOverflow: return ": a value there exceeds the range of the arithmetic.";
    default: return ".";
  }
}

std::string WhatFailedAfterPairs(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::FloatInvalid:
    case ErrorKind::FloatDivideByZero:
      return "The computation stopped after the last pair, at the KMO measure: the sum it divides by is "
             "zero.";
    case ErrorKind::FloatOverflow:
      return "The computation stopped after the last pair: the sums of the KMO measure exceed the range "
             "of the arithmetic.";
    default: return "The computation stopped after the last pair.";
  }
}

std::string StopSentence(const VariableWords& words, const Error& error,
                         std::optional<std::pair<int, int>> failedPair) {
  if (!failedPair) return WhatFailedAfterPairs(error);
  const auto [i, j] = *failedPair;
  const std::string names = words.Named() ? " of " + words.Several({i, j}) : "";
  return "The computation stopped at the pair " + PairLabel(i, j) + names + WhatFailedAtPair(error);
}

bool PrintsAsOne(Extended p) { return FormatFixed3(std::fabs(p), 0, ".") == "1.000"; }

std::string SingularWarning(const SweepRecord& record) {
  const auto ones = std::count_if(record.pairs.begin(), record.pairs.end(),
                                  [](const PairValue& v) { return PrintsAsOne(v.p); });
  return "The matrix is singular, so its partial correlations say nothing about the variables: " +
         std::to_string(ones) + " of the " + std::to_string(record.pairs.size()) +
         " print as 1.000 or -1.000.";
}

std::string PairValueText(const PairValue& v) {
  return PairLabel(v.i, v.j) + " = " + FormatFixed3(v.p, 0, ".");
}

std::string AboveOneWarning(const SweepRecord& record) {
  std::vector<std::string> listed;
  std::size_t count = 0;
  for (const PairValue& v : record.pairs) {
    if (!(std::fabs(v.p) > 1)) continue;
    if (++count <= kListedPairs) listed.push_back(PairValueText(v));
  }
  if (count == 0) {
    return "None of its partial correlations exceeds 1 in magnitude, but no real variables have them.";
  }
  if (count > listed.size()) listed.push_back(std::to_string(count - listed.size()) + " more");
  return std::to_string(count) + " of the " + std::to_string(record.pairs.size()) +
         " partial correlations exceed 1 in magnitude, which no real variables allow: " + JoinedList(listed) +
         ".";
}

std::string UncertainWarning(const UncertainValues& uncertain) {
  std::vector<std::string> listed;
  for (const auto& [i, j] : uncertain.pairs) {
    if (listed.size() == kListedPairs) break;
    listed.push_back(PairLabel(i, j));
  }
  const std::size_t more = uncertain.pairs.size() - listed.size();
  if (more > 0) listed.push_back(std::to_string(more) + " more");
  if (uncertain.kmo) listed.push_back("the KMO measure");
  const std::size_t count = uncertain.pairs.size() + (uncertain.kmo ? 1 : 0);
  return std::to_string(count) + (count == 1 ? " printed value is" : " printed values are") +
         " not certain in the last digit: " + JoinedList(listed) + ".";
}

void AddIfAny(std::vector<std::string>& sentences, std::string sentence) {
  if (!sentence.empty()) sentences.push_back(std::move(sentence));
}

}  // namespace

std::vector<std::string> ExplainFailure(const MatrixStore& store, const Error& error,
                                        std::optional<std::pair<int, int>> failedPair) {
  return ExplainFailure(store, DiagnoseMatrix(store), error, failedPair);
}

std::vector<std::string> ExplainFailure(const MatrixStore& store, const MatrixDiagnosis& diagnosis,
                                        const Error& error, std::optional<std::pair<int, int>> failedPair) {
  return ExplainFailureWithVariables(store, diagnosis, error, failedPair).sentences;
}

FailureExplanation ExplainFailureWithVariables(const MatrixStore& store, const MatrixDiagnosis& diagnosis,
                                               const Error& error,
                                               std::optional<std::pair<int, int>> failedPair) {
  const VariableWords words(store);
  FailureExplanation explanation;
  // Too few cases explain everything the matrix shows: said first.
  AddIfAny(explanation.sentences, TooFewCasesSentence(store));
  Finding cause = FailureCause(words, diagnosis);
  AddIfAny(explanation.sentences, std::move(cause.sentence));
  explanation.sentences.push_back(StopSentence(words, error, failedPair));
  std::vector<int>& variables = explanation.variables = std::move(cause.variables);
  if (failedPair) variables.insert(variables.end(), {failedPair->first, failedPair->second});
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  return explanation;
}

bool IsArithmeticFailure(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::FloatInvalid:
    case ErrorKind::FloatDivideByZero:
    case ErrorKind::FloatOverflow: return true;
    default: return false;
  }
}

namespace {

// A value left unsettled on raw data of too few cases: they are why, so they
// come before the cause the engine gave.
Error WithTooFewCases(const MatrixStore& store, const Error& error) {
  const std::string tooFewCases = TooFewCasesSentence(store);
  if (error.kind() != ErrorKind::Unsettled || tooFewCases.empty()) return error;
  return error.WithCause(error.cause().empty() ? tooFewCases : tooFewCases + '\n' + error.cause());
}

}  // namespace

Error ExplainedFailure(const MatrixStore& store, const MatrixDiagnosis& diagnosis, const Error& error,
                       std::optional<std::pair<int, int>> failedPair) {
  if (!IsArithmeticFailure(error)) return WithTooFewCases(store, error);
  return WithExplanation(error, ExplainFailureWithVariables(store, diagnosis, error, failedPair));
}

Error WithExplanation(const Error& error, const FailureExplanation& explanation) {
  if (explanation.sentences.empty()) return error;
  std::string cause;
  for (const std::string& sentence : explanation.sentences) {
    if (!cause.empty()) cause += '\n';
    cause += sentence;
  }
  return error.WithCause(std::move(cause));
}

Error ExplainedFailure(const MatrixStore& store, const Error& error,
                       std::optional<std::pair<int, int>> failedPair) {
  if (!IsArithmeticFailure(error)) return WithTooFewCases(store, error);
  return ExplainedFailure(store, DiagnoseMatrix(store), error, failedPair);
}

bool TooFewCases(const MatrixStore& store) { return !TooFewCasesSentence(store).empty(); }

UncertainValues UncertainValuesOf(const SweepRecord& record, const ResultCertificates& certificates) {
  UncertainValues uncertain;
  for (std::size_t k = 0; k < record.pairs.size() && k < certificates.pairs.size(); ++k) {
    if (!certificates.pairs[k].certain) uncertain.pairs.emplace_back(record.pairs[k].i, record.pairs[k].j);
  }
  uncertain.kmo = record.kmo && !certificates.kmo.certain;
  return uncertain;
}

std::vector<std::string> DoubtfulResultWarnings(const MatrixStore& store, const SweepRecord& record,
                                                const std::optional<UncertainValues>& uncertain) {
  if (record.failure) return {};
  return DoubtfulResultWarnings(store, DiagnoseMatrix(store, DiagnosisScope::Warnings), record, uncertain);
}

std::vector<std::string> DoubtfulResultWarnings(const MatrixStore& store, const MatrixDiagnosis& d,
                                                const SweepRecord& record,
                                                const std::optional<UncertainValues>& uncertain) {
  if (record.failure) return {};
  const VariableWords words(store);
  std::vector<std::string> warnings;
  AddIfAny(warnings, TooFewCasesSentence(store));
  AddIfAny(warnings, NotFiniteSentence(d.notFinite));
  AddIfAny(warnings, OutsideRangeSentence(d.outsideUnitRange));
  if (d.Singular() || !d.perfectPairs.empty()) {
    warnings.push_back(SingularWarning(record));
    AddIfAny(warnings, SingularCause(words, d));
  }
  if (d.indefinite) {
    warnings.push_back(IndefiniteSentence(words, d));
    warnings.push_back(AboveOneWarning(record));
  }
  const bool singular = d.Singular() || !d.perfectPairs.empty();
  if (uncertain && !singular && (!uncertain->pairs.empty() || uncertain->kmo))
    warnings.push_back(UncertainWarning(*uncertain));
  return warnings;
}

}  // namespace qalt::analysis
