#include "output/diagnosis_text.h"

#include "report/number_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "analysis/finding_text.h"

namespace qalt::output {

// The --check lines say what the warnings and explanations say, in the same words.
using namespace qalt::analysis;

namespace {

// Cells, pairs or dependencies listed in one finding; the rest are counted.
constexpr std::size_t kListedCells = 10;
// Determinants beyond 10^(+-6) are shown through their logarithm.
constexpr Extended kPlainDeterminantDecades = 6;
// From here on at least half of a double's digits may be lost.
constexpr double kIllConditioned = 1e8;

// Lists the first ten cells and counts the rest as a last item: 12 cells give ten texts and "2
// more".
std::string CellList(const std::vector<Cell>& cells) {
  std::vector<std::string> texts;
  const std::size_t listed = std::min(cells.size(), kListedCells);
  for (std::size_t k = 0; k < listed; ++k) texts.push_back(CellText(cells[k]));
  if (cells.size() > listed) texts.push_back(std::to_string(cells.size() - listed) + " more");
  return JoinedList(texts);
}

// The noun and its verb are passed together in both forms, so that they agree with the number: "1
// entry lies", "2 entries lie".
std::string Count(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string SymmetryLine(const MatrixDiagnosis& d) {
  if (d.Symmetric()) return "The matrix is symmetric.";
  // The largest asymmetry is read without a test, so the diagnosis must have set it whenever
  // Symmetric() is false.
  const Asymmetry& a = *d.largestAsymmetry;
  const std::string pairs = d.asymmetricPairs == 1
                                ? "1 pair of mirrored cells differs"
                                : std::to_string(d.asymmetricPairs) + " pairs of mirrored cells differ";
  return "The matrix is not symmetric: " + pairs + ", and the largest asymmetry is " + Number(a.difference) +
         ", between " + CellText(a.lower) + " and " + CellText(a.upper) + ".";
}

std::string DiagonalLine(const MatrixDiagnosis& d) {
  if (d.diagonalNotOne.empty()) return "Every diagonal entry is 1.";
  const std::size_t count = d.diagonalNotOne.size();
  return Count(count, "diagonal entry is", "diagonal entries are") + " not 1: " + CellList(d.diagonalNotOne) +
         ".";
}

std::string RangeLine(const MatrixDiagnosis& d) {
  const std::size_t count = d.outsideUnitRange.size();
  if (count == 0) return "Every entry lies within [-1, 1].";
  return Count(count, "entry lies", "entries lie") + " outside [-1, 1]: " + CellList(d.outsideUnitRange) +
         ".";
}

// Takes k as a count from 1, not an index: 1 gives "variable 1 alone", 2 "variables 1 and 2", 5
// "variables 1 to 5".
std::string LeadingBlock(int k) {
  return k == 1 ? "variable 1 alone" : k == 2 ? "variables 1 and 2" : "variables 1 to " + std::to_string(k);
}

// Empty when the diagnosis holds no eigenvalue, and DefinitenessLine then leaves the clause out.
// The test against 0 is exact, so "within rounding" relies on the diagnosis having already set a
// negligible value to 0.
std::string EigenvalueClause(const MatrixDiagnosis& d) {
  if (!d.smallestEigenvalue) return "";
  if (*d.smallestEigenvalue == 0) return "its smallest eigenvalue is 0 within rounding";
  return "its smallest eigenvalue is " + Number(*d.smallestEigenvalue);
}

std::string CholeskyClause(const MatrixDiagnosis& d) {
  if (d.PositiveDefinite()) return "";
  // The failing index counts from 0 and the text from 1. An index of 2 gives k = 3: the pivot is
  // at variable 3, and the block that fails is "variables 1 to 3".
  const int k = *d.choleskyFailsAt + 1;
  return "the Cholesky factorisation meets the pivot " + Number(d.choleskyPivot) + " at variable " +
         std::to_string(k) + ", so already the sub-matrix of " + LeadingBlock(k) +
         " is not positive definite";
}

// Positive definite only when the factorisation, the eigenvalue and the
// search for dependencies all agree: a singular matrix may still pass the
// factorisation by a rounding error.
std::string DefinitenessLine(const MatrixDiagnosis& d) {
  const std::string subject =
      d.Symmetric() ? "The matrix" : "The matrix, judged by its symmetric part (M + M^T) / 2,";
  const bool definite = d.PositiveDefinite() && !d.Singular() && !d.indefinite;
  std::vector<std::string> clauses;
  // The elements of a braced list are const, so each clause is copied into the loop variable,
  // which can then be moved from.
  for (std::string clause : {EigenvalueClause(d), CholeskyClause(d)}) {
    if (!clause.empty()) clauses.push_back(std::move(clause));
  }
  std::string line = subject + (definite ? " is positive definite" : " is not positive definite");
  // The first clause follows a colon and a second one ", and ", so the sentence reads well with
  // none, one or both.
  for (std::size_t k = 0; k < clauses.size(); ++k) line += (k == 0 ? ": " : ", and ") + clauses[k];
  return line + ".";
}

// A tiny (or huge) determinant as mantissa and power of ten, to the six
// significant digits of every number of the check.
std::string LogarithmicDeterminant(const MatrixDiagnosis& d) {
  const PowerOfTen power = PowerOfTenOf(d.log10Determinant, 6);
  return (d.determinantSign < 0 ? "-" : "") + Number(power.mantissa) + "e" + std::to_string(power.exponent) +
         " (log10 |det| = " + Number(d.log10Determinant) + ")";
}

constexpr const char* kNotFinite = " cannot be computed, since not every entry is a finite number.";

std::string DeterminantLine(const MatrixDiagnosis& d) {
  // Must come first: with an entry that is not finite, the sign and logarithm tested below are not
  // to be relied on.
  if (!d.Finite()) return std::string("The determinant") + kNotFinite;
  if (d.determinantSign == 0) return "The determinant is 0, so the matrix is singular.";
  // A determinant of 0 whose sign is not 0 has underflowed, so its logarithm is shown instead. The
  // limit itself still prints plainly: a logarithm of exactly 6 is not beyond it.
  if (std::fabs(d.log10Determinant) > kPlainDeterminantDecades || d.determinant == 0) {
    return "The determinant is " + LogarithmicDeterminant(d) + ".";
  }
  return "The determinant is " + Number(d.determinant) + ".";
}

std::string ConditionLine(const MatrixDiagnosis& d) {
  if (!d.Finite()) return std::string("The condition number") + kNotFinite;
  if (d.determinantSign == 0) return "The condition number is infinite, since the matrix is singular.";
  // Reached with a determinant that is not 0, so the text says "numerically singular" here and
  // keeps "infinite" for the exact case above.
  if (!d.condition)
    return "The condition number is too large to compute: the matrix is numerically singular.";
  const double c = *d.condition;
  const std::string start = "The condition number (1-norm) is " + Number(c);
  // The tests run from worst to mildest, and the first that holds words the line. DBL_EPSILON is
  // about 2.2e-16, so this one holds from about 4.5e15 on; 1e10 falls to the next, and 1e5 at most
  // to the mention of lost digits.
  if (c * DBL_EPSILON >= 1) return start + ": the matrix is numerically singular.";
  if (c >= kIllConditioned) {
    return start + ": the matrix is ill-conditioned, and " + DigitsLostPhrase(d.DigitsLost()) + ".";
  }
  if (d.DigitsLost() > 0) return start + ", so " + DigitsLostPhrase(d.DigitsLost()) + ".";
  return start + ".";
}

// The findings beyond the six fixed lines, in the order a reader would
// follow a fault: unreadable entries, variables given twice, dependencies,
// the variables that break definiteness, and what could not be searched.
void AddFindings(const VariableWords& words, const MatrixDiagnosis& d, std::vector<std::string>& lines) {
  if (!d.notFinite.empty()) {
    lines.push_back(
        Count(d.notFinite.size(), "entry is not a finite number", "entries are not finite numbers") + ": " +
        CellList(d.notFinite) + ".");
  }
  // At most ten pairs get a sentence of their own; the sentence after the loop counts the others,
  // so 13 pairs give ten sentences and "3 more pairs".
  const std::size_t pairs = std::min(d.perfectPairs.size(), kListedCells);
  for (std::size_t k = 0; k < pairs; ++k) lines.push_back(PerfectPairSentence(words, d.perfectPairs[k]));
  if (d.perfectPairs.size() > pairs) {
    lines.push_back(
        Count(d.perfectPairs.size() - pairs, "more pair of variables is", "more pairs of variables are") +
        " identical or perfectly correlated.");
  }
  if (d.Singular()) {
    lines.push_back("The matrix has rank " + std::to_string(d.Rank()) + " of " + std::to_string(d.order) +
                    ": " + Count(d.dependencies.size(), "variable depends", "variables depend") +
                    " linearly on the others.");
  }
  std::size_t listed = 0;
  for (const Dependency& dependency : d.dependencies) {
    // A dependency that merely repeats a perfect pair is skipped before it is counted, so it
    // neither uses up one of the ten places nor appears in the number not shown.
    if (RestatesPerfectPair(dependency, d.perfectPairs)) continue;
    // The count goes on past the limit without adding sentences, which is how the line after the
    // loop knows the remainder: a count of 12 leaves 2 not shown.
    if (++listed > kListedCells) continue;
    lines.push_back(DependencySentence(words, dependency));
  }
  if (listed > kListedCells) {
    lines.push_back(Count(listed - kListedCells, "more dependency is", "more dependencies are") +
                    " not shown.");
  }
  if (d.indefinite) {
    // The sentence may be empty, and an empty one must not be pushed, since Lines would turn it
    // into a bare "check: ".
    const std::string minor = BreakingMinorSentence(words, d);
    if (!minor.empty()) lines.push_back(minor);
  }
  if (d.structure == StructureStatus::NotFinite) {
    lines.push_back(
        "The search for dependent variables was skipped, since not every entry is a finite number.");
  } else if (d.structure == StructureStatus::NotConverged) {
    lines.push_back("The eigenvalues could not be computed: their iteration did not converge.");
  }
}

std::vector<std::string> Lines(const MatrixDiagnosis& d, const VariableWords& words) {
  // Without variables the six fixed lines would describe figures that mean nothing, so one
  // sentence replaces them. It carries its own prefix because it leaves before the loop that adds
  // it.
  if (d.order <= 0) return {"check: There are no variables, so there is nothing to check."};
  std::vector<std::string> lines = {SymmetryLine(d),     DiagonalLine(d),    RangeLine(d),
                                    DefinitenessLine(d), DeterminantLine(d), ConditionLine(d)};
  AddFindings(words, d, lines);
  for (std::string& line : lines) line = "check: " + line;
  return lines;
}

}  // namespace

std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& d) { return Lines(d, VariableWords()); }

std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& d, const MatrixStore& store) {
  std::vector<std::string> lines = Lines(d, VariableWords(store));
  // Too few cases explain whatever the lines after it find.
  const std::string tooFewCases = TooFewCasesSentence(store);
  if (!tooFewCases.empty()) lines.insert(lines.begin(), "check: " + tooFewCases);
  return lines;
}

}  // namespace qalt::output
