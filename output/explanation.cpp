#include "output/explanation.h"

#include <algorithm>
#include <cmath>

#include "output/finding_text.h"
#include "report/number_format.h"

namespace qalt::output {

namespace {

// Pairs or values listed in one sentence; the rest are counted.
constexpr std::size_t kListedPairs = 3;
// From this many lost digits on, a failure is put down to near singularity.
constexpr int kNearlySingularDigits = 8;

// Works a count of further cases into a finished sentence: "A." with 2 more becomes "A; 2 more ...
// .". When there are more, the sentence must not be empty and must end in its full stop, since its
// last character is removed unseen.
std::string WithMore(std::string sentence, std::size_t more, const std::string& what) {
  if (more == 0) return sentence;
  sentence.pop_back();  // its full stop
  return sentence + "; " + std::to_string(more) + " more " + what + ".";
}

// Leaves out dependencies that only repeat a perfect pair. The pointers lead into the diagnosis's
// own list, so they hold only while that diagnosis lives unchanged.
std::vector<const Dependency*> NewDependencies(const MatrixDiagnosis& d) {
  std::vector<const Dependency*> found;
  for (const Dependency& dependency : d.dependencies) {
    if (!RestatesPerfectPair(dependency, d.perfectPairs)) found.push_back(&dependency);
  }
  return found;
}

// Needs at least one pair: the first is read without a test, and with none the size less 1 would
// wrap round. A size of 2 means one further pair, hence the singular wording.
std::string PerfectPairsSentence(const VariableWords& words, const MatrixDiagnosis& d) {
  return WithMore(PerfectPairSentence(words, d.perfectPairs[0]), d.perfectPairs.size() - 1,
                  d.perfectPairs.size() == 2 ? "pair is identical or perfectly correlated too"
                                             : "pairs are identical or perfectly correlated too");
}

// Like PerfectPairsSentence, needs a list that is not empty; SingularCause tests for that first.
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
  // Empty when there is neither a pair nor a dependency to name; FailureCause then goes on to its
  // next cause.
  return found.empty() ? "" : DependenciesSentence(words, found);
}

// The condition number may be missing, and the sentence then says so instead of reading it.
std::string NearlySingularSentence(const MatrixDiagnosis& d) {
  const std::string condition = d.condition ? "its condition number is " + Number(*d.condition)
                                            : "its condition number is too large to compute";
  return "The matrix is nearly singular: " + condition + ", so " + DigitsLostPhrase(d.DigitsLost()) + ".";
}

std::string FailureCause(const VariableWords& words, const MatrixDiagnosis& d) {
  // Nothing was factorised, so the diagnosis's figures mean nothing here.
  if (d.order <= 0) return "The matrix has no variables, so the KMO measure has no pairs to sum.";
  if (!d.notFinite.empty()) return NotFiniteSentence(d.notFinite);
  if (!d.outsideUnitRange.empty()) return OutsideRangeSentence(d.outsideUnitRange);
  if (d.Singular() || !d.perfectPairs.empty()) {
    const std::string cause = SingularCause(words, d);
    if (!cause.empty()) return cause;
  }
  if (d.indefinite) return IndefiniteSentence(words, d);
  if (d.DigitsLost() >= kNearlySingularDigits) return NearlySingularSentence(d);
  return "";
}

// Gives the end of StopSentence's sentence, so every branch must supply the full stop; an error of
// another kind adds nothing else.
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
    // Both kinds share a text: after the last pair, a zero divisor raises the one for 0 / 0 and
    // the other for a dividend that is not 0.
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
  // No failed pair means that the pairs were all done and the failure came in the sums after them.
  if (!failedPair) return WhatFailedAfterPairs(error);
  const auto [i, j] = *failedPair;
  // The names are added only when the store has some; otherwise the pair's label already says it
  // all.
  const std::string names = words.Named() ? " of " + words.Several({i, j}) : "";
  return "The computation stopped at the pair " + PairLabel(i, j) + names + WhatFailedAtPair(error);
}

// Compares the printed text and not the number, so that the count in SingularWarning agrees with
// what the formatter prints. Taking the magnitude lets -1 count as well.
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
    // Written as a negated test so that a NaN, for which every comparison is false, is skipped and
    // not counted.
    if (!(std::fabs(v.p) > 1)) continue;
    // Every value above 1 is counted but just the first three are listed: with 5 of them the list
    // ends in "2 more".
    if (++count <= kListedPairs) listed.push_back(PairValueText(v));
  }
  // An indefinite matrix need not produce a value above 1, and the warning must still say that the
  // values cannot be relied on.
  if (count == 0) {
    return "None of its partial correlations exceeds 1 in magnitude, but no real variables have them.";
  }
  if (count > listed.size()) listed.push_back(std::to_string(count - listed.size()) + " more");
  return std::to_string(count) + " of the " + std::to_string(record.pairs.size()) +
         " partial correlations exceed 1 in magnitude, which no real variables allow: " + JoinedList(listed) +
         ".";
}

// Expects at least one uncertain value, as its caller checks. With 5 uncertain pairs and the KMO
// measure it lists three pairs, "2 more" and "the KMO measure", and gives the total as 6.
std::string UncertainWarning(const UncertainValues& uncertain) {
  std::vector<std::string> listed;
  for (const auto& [i, j] : uncertain.pairs) {
    if (listed.size() == kListedPairs) break;
    listed.push_back(PairLabel(i, j));
  }
  // Taken before the KMO measure joins the list, while the list still holds nothing but pairs;
  // later the difference would be one too small or wrap round.
  const std::size_t more = uncertain.pairs.size() - listed.size();
  if (more > 0) listed.push_back(std::to_string(more) + " more");
  if (uncertain.kmo) listed.push_back("the KMO measure");
  const std::size_t count = uncertain.pairs.size() + (uncertain.kmo ? 1 : 0);
  return std::to_string(count) + (count == 1 ? " printed value is" : " printed values are") +
         " not certain in the last digit: " + JoinedList(listed) + ".";
}

// The sentence builders return an empty string for "nothing to say", and this keeps such strings
// out of the output.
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
  const VariableWords words(store);
  std::vector<std::string> sentences;
  AddIfAny(sentences, FailureCause(words, diagnosis));
  sentences.push_back(StopSentence(words, error, failedPair));
  return sentences;
}

bool IsArithmeticFailure(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::FloatInvalid:
    case ErrorKind::FloatDivideByZero:
    case ErrorKind::FloatOverflow: return true;
    default: return false;
  }
}

Error ExplainedFailure(const MatrixStore& store, const MatrixDiagnosis& diagnosis, const Error& error,
                       std::optional<std::pair<int, int>> failedPair) {
  if (!IsArithmeticFailure(error)) return error;
  std::string cause;
  for (const std::string& sentence : ExplainFailure(store, diagnosis, error, failedPair)) {
    if (!cause.empty()) cause += '\n';
    cause += sentence;
  }
  return error.WithCause(std::move(cause));
}

Error ExplainedFailure(const MatrixStore& store, const Error& error,
                       std::optional<std::pair<int, int>> failedPair) {
  // Tested here as well as in the overload called below, so that an error the matrix cannot
  // explain does not set off a diagnosis first.
  if (!IsArithmeticFailure(error)) return error;
  return ExplainedFailure(store, DiagnoseMatrix(store), error, failedPair);
}

std::vector<std::string> DoubtfulResultWarnings(const MatrixStore& store, const SweepRecord& record,
                                                const std::optional<UncertainValues>& uncertain) {
  if (record.failure) return {};
  return DoubtfulResultWarnings(store, DiagnoseMatrix(store), record, uncertain);
}

std::vector<std::string> DoubtfulResultWarnings(const MatrixStore& store, const MatrixDiagnosis& d,
                                                const SweepRecord& record,
                                                const std::optional<UncertainValues>& uncertain) {
  if (record.failure) return {};
  const VariableWords words(store);
  std::vector<std::string> warnings;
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
  if (uncertain && (!uncertain->pairs.empty() || uncertain->kmo))
    warnings.push_back(UncertainWarning(*uncertain));
  return warnings;
}

}  // namespace qalt::output
