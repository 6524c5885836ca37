#include "output/finding_text.h"

#include <algorithm>
#include <cmath>

#include "output/number_text.h"

namespace qalt::output {

namespace {

// Dependency weights: enough digits to recognise 1, 0.5 or 0.5774.
constexpr int kWeightDigits = 4;
// A weight this close to +-1 is one.
constexpr Extended kUnitWeight = 1e-9L;

std::string Plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string TermsText(const VariableWords& words, const std::vector<Term>& terms) {
  std::string text;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const Extended w = terms[t].weight;
    const std::string sign = w < 0 ? (t == 0 ? "-" : " - ") : (t == 0 ? "" : " + ");
    text += sign + SignificantText(std::fabs(w), kWeightDigits) + " * " + words.One(terms[t].variable);
  }
  return text;
}

std::string MinorClause(const VariableWords& words, const BreakingMinor& minor) {
  const std::vector<int>& v = minor.variables;
  if (v.size() == 1)
    return "the diagonal entry of " + words.One(v[0]) + " is negative (" + Number(minor.determinant) + ")";
  return "the sub-matrix of " + words.Several(v) + " alone already has the negative determinant " +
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

std::string JoinedList(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) text += k + 1 == words.size() ? " and " : ", ";
    text += words[k];
  }
  return text;
}

std::string SentenceStart(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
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
  const std::string both = SentenceStart(words.Several({pair.first, pair.second}));
  if (pair.identical) return both + " are identical: the same variable entered twice.";
  return both + " are perfectly correlated (r = " + Number(pair.r) + ").";
}

std::string DependencySentence(const VariableWords& words, const Dependency& dependency) {
  const std::string dependent = words.One(dependency.dependent);
  if (dependency.terms.empty()) return "The row and column of " + dependent + " are all zero.";
  return SentenceStart(dependent) + " is a linear combination of others: " + dependent + " = " +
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
  if (d.breakingMinor) return text + ", and " + MinorClause(words, *d.breakingMinor) + ".";
  return text + ".";
}

std::string BreakingMinorSentence(const VariableWords& words, const MatrixDiagnosis& d) {
  if (d.breakingMinor) return SentenceStart(MinorClause(words, *d.breakingMinor)) + ".";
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

std::string DigitsLostPhrase(int digits) {
  return "about " + std::to_string(digits) + " of the 16 significant digits may be lost";
}

}  // namespace qalt::output
