#pragma once
// The sentences that the matrix check, the explanation of a failure and the
// warnings share, so that each finding reads the same wherever it is shown.

#include <string>
#include <vector>

#include "matrix/matrix_store.h"
#include "stats/diagnosis.h"

namespace qalt::output {

// Variables in running text: the input's names when it has them, else
// "variable 3" (numbers from 1).
class VariableWords {
 public:
  VariableWords() = default;
  explicit VariableWords(const MatrixStore& store);

  std::string One(int k) const;                           // "variable 3" or "Height"
  std::string Several(const std::vector<int>& ks) const;  // "variables 1, 2 and 3"
  // The same as a sentence's subject: "Variable 3" or "The variable Height",
  // "Variables 1 and 2" or "The variables b and c". A name is never the
  // first word, so that it keeps its letters as written.
  std::string OneAtStart(int k) const;
  std::string SeveralAtStart(const std::vector<int>& ks) const;
  bool Named() const { return !names_.empty(); }

 private:
  std::vector<std::string> names_;
};

// Words joined as a list: "a", "a and b", "a, b and c".
std::string JoinedList(const std::vector<std::string>& words);
// A value for the reader: six significant digits.
std::string Number(Extended value);
// "(3, 1) = 1.5" (row and column from 1).
std::string CellText(const Cell& cell);
// "(3, 1)": a pair (i, j) from 0, as labelled from 1.
std::string PairLabel(int i, int j);

// "Variables 1 and 2 are identical: the same variable entered twice."
std::string PerfectPairSentence(const VariableWords& words, const PerfectPair& pair);
// "Variable 4 is a linear combination of others: variable 4 = 0.5774 *
// variable 1 + ..."; "The row and column of variable 3 are all zero." when
// it has no terms. Beyond eight terms, the eight of the largest weights (in
// variable order), then how many more and the range of their weights.
std::string DependencySentence(const VariableWords& words, const Dependency& dependency);
// Whether the dependency only restates a perfect pair (one term of weight +-1).
bool RestatesPerfectPair(const Dependency& dependency, const std::vector<PerfectPair>& pairs);
// The matrix not positive definite: its smallest eigenvalue and the
// smallest sub-matrix that already breaks it.
std::string IndefiniteSentence(const VariableWords& words, const MatrixDiagnosis& diagnosis);
// The smallest sub-matrix that breaks it on its own, or that none of up to
// three variables does (empty when the order is beyond the search).
std::string BreakingMinorSentence(const VariableWords& words, const MatrixDiagnosis& diagnosis);
// Entries beyond [-1, 1] and entries that are not finite numbers: empty
// when there are none.
std::string OutsideRangeSentence(const std::vector<Cell>& cells);
std::string NotFiniteSentence(const std::vector<Cell>& cells);
// For a matrix computed from raw data of no more cases than variables
// (listwise: the complete cases), which is singular whatever the values: how
// many of the cases read were used and, when missing values left cases out,
// that pairwise correlations would use more. Empty for any other store.
std::string TooFewCasesSentence(const MatrixStore& store);
// "about 12 of the 16 significant digits may be lost".
std::string DigitsLostPhrase(int digits);

}  // namespace qalt::output
