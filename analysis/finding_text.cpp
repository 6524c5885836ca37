#include "analysis/finding_text.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/number_text.h"

namespace qalt::analysis {

namespace {

// Dependency weights: enough digits to recognise 1, 0.5 or 0.5774.
constexpr int kWeightDigits = 4;
// A weight this close to +-1 is one.
constexpr Extended kUnitWeight = 1e-9L;

std::string Plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Terms of a linear combination written out; beyond them, the rest are
// counted, so that a long combination stays one readable line.
constexpr std::size_t kListedTerms = 8;

std::string TermText(const VariableWords& words, const Term& term, bool first) {
  const Extended w = term.weight;
  const std::string sign = w < 0 ? (first ? "-" : " - ") : (first ? "" : " + ");
  return sign + SignificantText(std::fabs(w), kWeightDigits) + " * " + words.One(term.variable);
}

// Which terms are written out: the kListedTerms of the largest magnitudes
// (the earlier of equal ones), in the combination's own order.
std::vector<bool> ListedTerms(const std::vector<Term>& terms) {
  std::vector<bool> listed(terms.size(), terms.size() <= kListedTerms);
  if (terms.size() <= kListedTerms) return listed;
  std::vector<std::size_t> order(terms.size());
  std::iota(order.begin(), order.end(), 0);
  std::partial_sort(order.begin(), order.begin() + kListedTerms, order.end(),
                    [&](std::size_t a, std::size_t b) {
                      const Extended wa = std::fabs(terms[a].weight), wb = std::fabs(terms[b].weight);
                      return wa != wb ? wa > wb : a < b;
                    });
  for (std::size_t k = 0; k < kListedTerms; ++k) listed[order[k]] = true;
  return listed;
}

std::string SignedWeightText(Extended w) {
  return (w < 0 ? "-" : "") + SignificantText(std::fabs(w), kWeightDigits);
}

// " + 31 more terms, with weights from -0.0123 to 0.2", from the weights of
// the terms not written out.
std::string MoreTermsText(const std::vector<Extended>& weights) {
  const auto [low, high] = std::minmax_element(weights.begin(), weights.end());
  const std::string lowText = SignedWeightText(*low), highText = SignedWeightText(*high);
  const std::string more = " + " + Plural(weights.size(), "more term", "more terms");
  if (lowText == highText)
    return more + (weights.size() == 1 ? ", with weight " : ", each with weight ") + lowText;
  return more + ", with weights from " + lowText + " to " + highText;
}

std::string TermsText(const VariableWords& words, const std::vector<Term>& terms) {
  const std::vector<bool> listed = ListedTerms(terms);
  std::string text;
  std::vector<Extended> unlisted;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (listed[t]) {
      text += TermText(words, terms[t], text.empty());
    } else {
      unlisted.push_back(terms[t].weight);
    }
  }
  return unlisted.empty() ? text : text + MoreTermsText(unlisted);
}

// The clause without its article, which the sentence gives.
std::string MinorClause(const VariableWords& words, const BreakingMinor& minor) {
  const std::vector<int>& v = minor.variables;
  if (v.size() == 1)
    return "diagonal entry of " + words.One(v[0]) + " is negative (" + Number(minor.determinant) + ")";
  return "sub-matrix of " + words.Several(v) + " alone already has the negative determinant " +
         Number(minor.determinant);
}

}  // namespace

VariableWords::VariableWords(const MatrixStore& store) {
  const bool anyName = std::any_of(store.VariableNames.begin(), store.VariableNames.end(),
                                   [](const std::string& name) { return !name.empty(); });
  if (anyName) names_ = store.VariableNames;
}

std::string VariableWords::One(int k) const {
  const auto index = static_cast<std::size_t>(k);
  if (index < names_.size() && !names_[index].empty()) return names_[index];
  return "variable " + std::to_string(k + 1);
}

std::string VariableWords::Several(const std::vector<int>& ks) const {
  std::vector<std::string> words;
  for (const int k : ks) words.push_back(Named() ? One(k) : std::to_string(k + 1));
  return (Named() ? "" : ks.size() == 1 ? "variable " : "variables ") + JoinedList(words);
}

std::string VariableWords::OneAtStart(int k) const {
  const auto index = static_cast<std::size_t>(k);
  if (index < names_.size() && !names_[index].empty()) return "The variable " + names_[index];
  return "Variable " + std::to_string(k + 1);
}

std::string VariableWords::SeveralAtStart(const std::vector<int>& ks) const {
  if (Named()) return (ks.size() == 1 ? "The variable " : "The variables ") + Several(ks);
  std::vector<std::string> numbers;
  for (const int k : ks) numbers.push_back(std::to_string(k + 1));
  return (ks.size() == 1 ? "Variable " : "Variables ") + JoinedList(numbers);
}

std::string JoinedList(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) text += k + 1 == words.size() ? " and " : ", ";
    text += words[k];
  }
  return text;
}

std::string Number(Extended value) { return SignificantText(value, 6); }

std::string CellText(const Cell& cell) {
  return PairLabel(cell.row, cell.column) + " = " + RoundTripText(cell.value);
}

std::string PairLabel(int i, int j) {
  return "(" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ")";
}

std::string PerfectPairSentence(const VariableWords& words, const PerfectPair& pair) {
  const std::string both = words.SeveralAtStart({pair.first, pair.second});
  if (pair.identical) return both + " are identical: the same variable entered twice.";
  return both + " are perfectly correlated (r = " + Number(pair.r) + ").";
}

std::string DependencySentence(const VariableWords& words, const Dependency& dependency) {
  const std::string dependent = words.One(dependency.dependent);
  if (dependency.terms.empty()) return "The row and column of " + dependent + " are all zero.";
  return words.OneAtStart(dependency.dependent) + " is a linear combination of others: " + dependent + " = " +
         TermsText(words, dependency.terms) + ".";
}

bool RestatesPerfectPair(const Dependency& dependency, const std::vector<PerfectPair>& pairs) {
  if (dependency.terms.size() != 1 || std::fabs(std::fabs(dependency.terms[0].weight) - 1) > kUnitWeight) {
    return false;
  }
  const int a = std::min(dependency.dependent, dependency.terms[0].variable);
  const int b = std::max(dependency.dependent, dependency.terms[0].variable);
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const PerfectPair& p) { return p.first == a && p.second == b; });
}

std::string IndefiniteSentence(const VariableWords& words, const MatrixDiagnosis& d) {
  std::string text = "The matrix is not positive definite";
  if (d.smallestEigenvalue) text += " (its smallest eigenvalue is " + Number(*d.smallestEigenvalue) + ")";
  if (d.breakingMinor) return text + ", and the " + MinorClause(words, *d.breakingMinor) + ".";
  return text + ".";
}

std::string BreakingMinorSentence(const VariableWords& words, const MatrixDiagnosis& d) {
  if (d.breakingMinor) return "The " + MinorClause(words, *d.breakingMinor) + ".";
  if (d.order > kMaxMinorSearchOrder) return "";
  return "No sub-matrix of one, two or three variables is indefinite: the conflict involves more of them.";
}

std::string OutsideRangeSentence(const std::vector<Cell>& cells) {
  if (cells.empty()) return "";
  if (cells.size() == 1) {
    return "The entry " + CellText(cells[0]) + " lies outside [-1, 1], where no correlation can lie.";
  }
  return Plural(cells.size(), "entry", "entries") +
         " lie outside [-1, 1], where no correlation can lie; the first is " + CellText(cells[0]) + ".";
}

std::string NotFiniteSentence(const std::vector<Cell>& cells) {
  if (cells.empty()) return "";
  if (cells.size() == 1) return "The entry " + CellText(cells[0]) + " is not a finite number.";
  return Plural(cells.size(), "entry", "entries") + " are not finite numbers; the first is " +
         CellText(cells[0]) + ".";
}

namespace {

// "fewer than the 20 variables" or "as many as the 20 variables".
std::string AgainstVariables(std::int64_t cases, int variables) {
  return (cases < variables ? "fewer than the " : "as many as the ") + std::to_string(variables) +
         " variables";
}

}  // namespace

// A correlation matrix from n cases has rank n - 1 at most: from no more
// cases than variables it is singular, and nothing in the matrix says why.
std::string TooFewCasesSentence(const MatrixStore& store) {
  if (store.Missing != MissingCases::Listwise || !store.CaseCount || !store.CasesRead) return "";
  const std::int64_t used = *store.CaseCount, read = *store.CasesRead;
  if (used > store.MatrixOrder) return "";
  const std::string against = AgainstVariables(used, store.MatrixOrder);
  if (used == read) {
    return "The data have " + std::to_string(used) + " cases, " + against +
           ", so the correlation matrix computed from them is singular.";
  }
  return "Only " + std::to_string(used) + " of the " + std::to_string(read) +
         " cases read have a value for every variable (listwise deletion), " + against +
         ", so the correlation matrix computed from them is singular; qalt-report --pairwise computes each "
         "correlation from every case that has both of its values.";
}

std::string DigitsLostPhrase(int digits) {
  return "about " + std::to_string(digits) + " of the 16 significant digits may be lost";
}

}  // namespace qalt::analysis
