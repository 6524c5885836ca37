// The explanation of a failed run and the warnings of a doubtful one: the
// exact sentences for each kind of defect, by number and by name.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/explanation.h"
#include "analysis/finding_text.h"
#include "output/diagnosis_text.h"
#include "stats/sweep.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/stats/diagnosis_fixtures.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::analysis {
namespace {

using testing::StoreOf;
using Sentences = std::vector<std::string>;

MatrixStore Named(TReal2DArray rows, std::vector<std::string> names) {
  MatrixStore store = StoreOf(std::move(rows));
  store.VariableNames = std::move(names);
  return store;
}

Sentences ExplainedRun(const MatrixStore& store) {
  const SweepRecord record = RecordSweep(store);
  EXPECT_TRUE(record.failure);
  if (!record.failure) return {};
  return ExplainFailure(store, *record.failure, record.failedPair);
}

Sentences Warnings(const MatrixStore& store) {
  const SweepRecord record = RecordSweep(store);
  EXPECT_FALSE(record.failure);
  return DoubtfulResultWarnings(store, record);
}

const std::string kStoppedAtFirstPair =
    "The computation stopped at the pair (2, 1): its partial correlation would need the square root of a "
    "negative number or zero divided by zero.";

TEST(ExplainFailure, AVariableEnteredTwice) {
  EXPECT_EQ(
      ExplainedRun(StoreOf(testing::kDuplicatedVariable)),
      (Sentences{"Variables 2 and 4 are identical: the same variable entered twice.", kStoppedAtFirstPair}));
  EXPECT_EQ(
      ExplainedRun(Named(testing::kDuplicatedVariable, {"Height", "Weight", "Age", "Weight again"})),
      (Sentences{"The variables Weight and Weight again are identical: the same variable entered twice.",
                 "The computation stopped at the pair (2, 1) of Weight and Height: its partial correlation "
                 "would need the square root of a negative number or zero divided by zero."}));
}

// The cause is the first of the defects found, in the order of the table.
TEST(ExplainFailure, TheCauseOfEachKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Error error = FloatInvalidError();
  struct Case {
    const char* name;
    TReal2DArray rows;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"not finite", {{1, nan}, {nan, 1}}, "2 entries are not finite numbers; the first is (1, 2) = nan."},
      {"outside [-1, 1]",
       {{1, 0, 1.5}, {0, 1, 0}, {1.5, 0, 1}},
       "2 entries lie outside [-1, 1], where no correlation can lie; the first is (1, 3) = 1.5."},
      {"one outside",
       {{1, 2}, {0.5, 1}},
       "The entry (1, 2) = 2 lies outside [-1, 1], where no correlation can lie."},
      {"perfectly correlated",
       {{1, 0.3, -1}, {0.3, 1, -0.3}, {-1, -0.3, 1}},
       "Variables 1 and 3 are perfectly correlated (r = -1)."},
      {"a linear combination", testing::kItemsAndSum,
       "Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * variable 2 + 0.5 "
       "* "
       "variable 3 + 0.5 * variable 4."},
      {"a zero variable", {{1, 0}, {0, 0}}, "The row and column of variable 2 are all zero."},
      {"indefinite", testing::kIndefinite3,
       "The matrix is not positive definite (its smallest eigenvalue is -0.2), and the sub-matrix of "
       "variables "
       "1, 2 and 3 alone already has the negative determinant -0.512."},
      {"nearly singular",
       {{1, 1 - 0x1p-40}, {1 - 0x1p-40, 1}},
       "The matrix is nearly singular: its condition number is 2.19902e+12, so about 12 of the 16 "
       "significant "
       "digits may be lost."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExplainFailure(StoreOf(c.rows), error, std::pair{1, 0}),
              (Sentences{c.cause, kStoppedAtFirstPair}));
  }
  // A sound matrix has no cause to give: only where it stopped.
  EXPECT_EQ(ExplainFailure(StoreOf(testing::LongleyCorrelations()), error, std::pair{1, 0}),
            Sentences{kStoppedAtFirstPair});
}

TEST(ExplainFailure, WhereTheComputationStopped) {
  const MatrixStore store = StoreOf(testing::kWorkedExample);
  struct Case {
    Error error;
    std::optional<std::pair<int, int>> pair;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {FloatDivideByZeroError(), std::pair{2, 1},
       "The computation stopped at the pair (3, 2): its partial correlation would divide by zero."},
      {FloatOverflowError(), std::pair{2, 0},
       "The computation stopped at the pair (3, 1): a value there exceeds the range of the arithmetic."},
      {OutOfMemoryError(), std::pair{2, 0}, "The computation stopped at the pair (3, 1)."},
      {FloatInvalidError(), std::nullopt,
       "The computation stopped after the last pair, at the KMO measure: the sum it divides by is zero."},
      {FloatOverflowError(), std::nullopt,
       "The computation stopped after the last pair: the sums of the KMO measure exceed the range of the "
       "arithmetic."},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainFailure(store, c.error, c.pair), Sentences{c.sentence});
}

TEST(ExplainFailure, AMatrixWithoutVariables) {
  EXPECT_EQ(ExplainFailure(StoreOf({}), FloatInvalidError(), std::nullopt),
            (Sentences{"The matrix has no variables, so the KMO measure has no pairs to sum.",
                       "The computation stopped after the last pair, at the KMO measure: the sum it divides "
                       "by is zero."}));
}

// The explanation becomes the cause of a failure of the arithmetic, a line
// for each sentence; a failure the matrix does not explain stays as it is.
TEST(ExplainedFailure, OnlyFailuresOfTheArithmeticGetACause) {
  const MatrixStore store = StoreOf(testing::kDuplicatedVariable);
  const Error explained = ExplainedFailure(store, FloatInvalidError(), std::pair{1, 0});
  EXPECT_EQ(explained.message(), "Invalid floating point operation");
  EXPECT_EQ(explained.cause(),
            "Variables 2 and 4 are identical: the same variable entered twice.\n" + kStoppedAtFirstPair);
  for (const Error& error : {FloatDivideByZeroError(), FloatOverflowError()})
    EXPECT_NE(ExplainedFailure(store, error, std::pair{1, 0}).cause(), "") << error.message();
  for (const Error& error : {OutOfMemoryError(), RangeCheckError(), IoError(106)}) {
    const Error same = ExplainedFailure(store, error, std::pair{1, 0});
    EXPECT_EQ(same.message(), error.message());
    EXPECT_EQ(same.cause(), "") << error.message();
  }
}

TEST(ExplainFailure, ManyPairsAreCounted) {
  const Sentences s =
      ExplainFailure(StoreOf(testing::Filled(256, 1, 1)), FloatInvalidError(), std::pair{1, 0});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(
      s[0],
      "Variables 1 and 2 are identical: the same variable entered twice; 32639 more pairs are identical or "
      "perfectly correlated too.");
}

TEST(DoubtfulResultWarnings, ItemsAndTheirSum) {
  EXPECT_EQ(
      Warnings(StoreOf(testing::kItemsAndSum)),
      (Sentences{"The matrix is singular, so its partial correlations say nothing about the variables: 10 of "
                 "the 10 print as 1.000 or -1.000.",
                 "Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * "
                 "variable 2 + 0.5 * variable 3 + 0.5 * variable 4."}));
  EXPECT_EQ(
      Warnings(Named(testing::RoundedItemsAndSum(), {"a", "b", "c", "sum"}))[1],
      "The variable sum is a linear combination of others: sum = 0.5774 * a + 0.5774 * b + 0.5774 * c.");
}

TEST(DoubtfulResultWarnings, AnIndefiniteMatrix) {
  EXPECT_EQ(
      Warnings(StoreOf(testing::kIndefinite3)),
      (Sentences{"The matrix is not positive definite (its smallest eigenvalue is -0.2), and the sub-matrix "
                 "of variables 1, 2 and 3 alone already has the negative determinant -0.512.",
                 "3 of the 3 partial correlations exceed 1 in magnitude, which no real variables allow: "
                 "(2, 1) = -1.500, (3, 1) = -1.500 and (3, 2) = -1.500."}));
}

TEST(DoubtfulResultWarnings, ASoundMatrixAndAFailedRunHaveNone) {
  EXPECT_TRUE(Warnings(StoreOf(testing::LongleyCorrelations())).empty());
  EXPECT_TRUE(Warnings(StoreOf(testing::kWorkedExample)).empty());
  const MatrixStore duplicated = StoreOf(testing::kDuplicatedVariable);
  EXPECT_TRUE(DoubtfulResultWarnings(duplicated, RecordSweep(duplicated)).empty());
}

// The values above 1 of a run, listed up to three and counted beyond.
TEST(DoubtfulResultWarnings, ValuesAboveOneAreListedThenCounted) {
  const MatrixStore store = StoreOf(testing::kIndefinite3);
  SweepRecord record;
  record.order = 3;
  record.pairs = {{1, 0, -0.6, 1.25L}, {2, 0, -0.6, -1.0004L}, {2, 1, -0.6, 0.5L}};
  EXPECT_EQ(
      DoubtfulResultWarnings(store, record)[1],
      "2 of the 3 partial correlations exceed 1 in magnitude, which no real variables allow: (2, 1) = 1.250 "
      "and (3, 1) = -1.000.");
  record.pairs = {{1, 0, -0.6, 0.25L}};
  EXPECT_EQ(DoubtfulResultWarnings(store, record)[1],
            "None of its partial correlations exceeds 1 in magnitude, but no real variables have them.");
  record.pairs.clear();
  for (int i = 1; i < 6; ++i) record.pairs.push_back({i, 0, 0, 2.0L});
  EXPECT_EQ(
      DoubtfulResultWarnings(store, record)[1],
      "5 of the 5 partial correlations exceed 1 in magnitude, which no real variables allow: (2, 1) = 2.000, "
      "(3, 1) = 2.000, (4, 1) = 2.000 and 2 more.");
}

TEST(DoubtfulResultWarnings, ValuesNotCertainInTheirLastDigit) {
  const MatrixStore store = StoreOf(testing::kWorkedExample);
  const SweepRecord record = RecordSweep(store);
  EXPECT_TRUE(DoubtfulResultWarnings(store, record, UncertainValues{}).empty());
  EXPECT_EQ(DoubtfulResultWarnings(store, record, UncertainValues{{{2, 1}}, false}),
            Sentences{"1 printed value is not certain in the last digit: (3, 2)."});
  EXPECT_EQ(
      DoubtfulResultWarnings(store, record, UncertainValues{{{1, 0}, {2, 0}, {2, 1}, {3, 0}}, true}),
      Sentences{"5 printed values are not certain in the last digit: (2, 1), (3, 1), (3, 2), 1 more and the "
                "KMO measure."});
}

// A name is shown as written, whatever its letters: a sentence that would
// begin with one begins with words of its own.
TEST(ExplainFailure, NamesAreNeverCapitalised) {
  const struct {
    const char* name;
    MatrixStore store;
    std::string cause;
  } cases[] = {
      {"b = c beside B", Named({{1, 0.2, 1}, {0.2, 1, 0.2}, {1, 0.2, 1}}, {"b", "B", "c"}),
       "The variables b and c are identical: the same variable entered twice."},
      {"a dependent in lower case", Named(testing::kItemsAndSum, {"a", "b", "c", "d", "sum"}),
       "The variable sum is a linear combination of others: sum = 0.5 * a + 0.5 * b + 0.5 * c + 0.5 * d."},
      {"an unnamed dependent among names", Named(testing::kItemsAndSum, {"a", "b", "c", "d", ""}),
       "Variable 5 is a linear combination of others: variable 5 = 0.5 * a + 0.5 * b + 0.5 * c + 0.5 * d."},
      {"a negative diagonal entry", Named({{1, 0}, {0, -1}}, {"x", "y"}),
       "The matrix is not positive definite (its smallest eigenvalue is -1), and the diagonal entry of y is "
       "negative (-1)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExplainFailure(c.store, FloatInvalidError(), std::nullopt).at(0), c.cause);
  }
  const MatrixStore negative = Named({{1, 0}, {0, -1}}, {"x", "y"});
  EXPECT_EQ(output::DiagnosisLines(DiagnoseMatrix(negative), negative).back(),
            "check: The diagonal entry of y is negative (-1).");
}

std::vector<Term> Weighted(const std::vector<Extended>& weights) {
  std::vector<Term> terms;
  for (std::size_t k = 0; k < weights.size(); ++k) terms.push_back({static_cast<int>(k), weights[k]});
  return terms;
}

// Up to eight terms are written out; beyond, the eight of the largest weights
// (the earlier of equal ones) in their order, then the rest counted.
TEST(DependencySentence, ALongCombinationListsItsLargestWeights) {
  std::vector<Extended> thirtyNine(39, 0.1L);
  for (int k = 3; k < 32; k += 4) thirtyNine[k] = k % 8 == 3 ? 0.3L : -0.3L;
  for (int k : {34, 36, 37, 38}) thirtyNine[k] = -0.05L;
  const struct {
    const char* name;
    std::vector<Extended> weights;
    std::string combination;
  } cases[] = {
      {"eight",
       {0.1L, -0.2L, 0.3L, 0.4L, 0.5L, 0.6L, 0.7L, 0.8L},
       "0.1 * variable 1 - 0.2 * variable 2 + 0.3 * variable 3 + 0.4 * variable 4 + 0.5 * variable 5 + 0.6 * "
       "variable 6 + 0.7 * variable 7 + 0.8 * variable 8"},
      {"nine",
       {0.1L, -0.2L, 0.3L, 0.4L, 0.5L, 0.6L, 0.7L, 0.8L, -0.9L},
       "-0.2 * variable 2 + 0.3 * variable 3 + 0.4 * variable 4 + 0.5 * variable 5 + 0.6 * variable 6 + 0.7 "
       "* "
       "variable 7 + 0.8 * variable 8 - 0.9 * variable 9 + 1 more term, with weight 0.1"},
      {"equal weights", std::vector<Extended>(12, 0.25L),
       "0.25 * variable 1 + 0.25 * variable 2 + 0.25 * variable 3 + 0.25 * variable 4 + 0.25 * variable 5 + "
       "0.25 * variable 6 + 0.25 * variable 7 + 0.25 * variable 8 + 4 more terms, each with weight 0.25"},
      {"thirty-nine", thirtyNine,
       "0.3 * variable 4 - 0.3 * variable 8 + 0.3 * variable 12 - 0.3 * variable 16 + 0.3 * variable 20 - "
       "0.3 "
       "* variable 24 + 0.3 * variable 28 - 0.3 * variable 32 + 31 more terms, with weights from -0.05 to "
       "0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int dependent = static_cast<int>(c.weights.size());
    EXPECT_EQ(DependencySentence(VariableWords(), Dependency{dependent, Weighted(c.weights)}),
              "Variable " + std::to_string(dependent + 1) + " is a linear combination of others: variable " +
                  std::to_string(dependent + 1) + " = " + c.combination + ".");
  }
}

MatrixStore FromCases(TReal2DArray rows, std::optional<MissingCases> missing, std::int64_t used,
                      std::int64_t read) {
  MatrixStore store = StoreOf(std::move(rows));
  store.Missing = missing;
  store.CaseCount = used;
  store.CasesRead = read;
  return store;
}

// No more cases than variables make a singular matrix of any data: said
// with the counts, and with the pairwise way out when cases were left out.
TEST(TooFewCasesSentence, CountsTheCasesAgainstTheVariables) {
  const TReal2DArray order20 = testing::Filled(20, 0, 1);
  const struct {
    const char* name;
    MatrixStore store;
    std::string sentence;
  } cases[] = {
      {"3 of 100000 left", FromCases(testing::Filled(197, 0, 1), MissingCases::Listwise, 3, 100000),
       "Only 3 of the 100000 cases read have a value for every variable (listwise deletion), fewer than the "
       "197 variables, so the correlation matrix computed from them is singular; qalt-report --pairwise "
       "computes each correlation from every case that has both of its values."},
      {"as many as the variables", FromCases(order20, MissingCases::Listwise, 20, 25),
       "Only 20 of the 25 cases read have a value for every variable (listwise deletion), as many as the 20 "
       "variables, so the correlation matrix computed from them is singular; qalt-report --pairwise computes "
       "each correlation from every case that has both of its values."},
      {"none left out", FromCases(order20, MissingCases::Listwise, 3, 3),
       "The data have 3 cases, fewer than the 20 variables, so the correlation matrix computed from them is "
       "singular."},
      {"one case more", FromCases(order20, MissingCases::Listwise, 21, 30), ""},
      {"pairwise", FromCases(order20, MissingCases::Pairwise, 3, 30), ""},
      {"a matrix file with --n", FromCases(order20, std::nullopt, 3, 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TooFewCasesSentence(c.store), c.sentence) << c.name;
}

// Before whatever the matrix itself shows: in the explanation, the warnings
// and the matrix check alike.
TEST(TooFewCasesSentence, ComesFirst) {
  const std::string tooFew =
      "Only 4 of the 9 cases read have a value for every variable (listwise deletion), fewer than the 5 "
      "variables, so the correlation matrix computed from them is singular; qalt-report --pairwise computes "
      "each correlation from every case that has both of its values.";
  const MatrixStore sum = FromCases(testing::kItemsAndSum, MissingCases::Listwise, 4, 9);
  EXPECT_EQ(
      Warnings(sum),
      (Sentences{tooFew,
                 "The matrix is singular, so its partial correlations say nothing about the variables: 10 "
                 "of the 10 print as 1.000 or -1.000.",
                 "Variable 5 is a linear combination of others: variable 5 = 0.5 * variable 1 + 0.5 * "
                 "variable 2 + 0.5 * variable 3 + 0.5 * variable 4."}));
  EXPECT_EQ(output::DiagnosisLines(DiagnoseMatrix(sum), sum).at(0), "check: " + tooFew);
  EXPECT_EQ(output::DiagnosisLines(DiagnoseMatrix(sum), sum).size(),
            output::DiagnosisLines(DiagnoseMatrix(sum)).size() + 1);
  const MatrixStore twice = FromCases(testing::kDuplicatedVariable, MissingCases::Listwise, 4, 4);
  EXPECT_EQ(
      ExplainedRun(twice),
      (Sentences{"The data have 4 cases, as many as the 4 variables, so the correlation matrix computed "
                 "from them is singular.",
                 "Variables 2 and 4 are identical: the same variable entered twice.", kStoppedAtFirstPair}));
}

// A value left unsettled on too few cases keeps its message and cause, with
// the cases before the cause; on enough cases it stays as it is.
TEST(TooFewCasesSentence, ComesBeforeTheCauseOfAnUnsettledValue) {
  const Error unsettled = UnsettledValueError("The KMO value").WithCause("The matrix is singular.");
  const Error explained = ExplainedFailure(FromCases(testing::kItemsAndSum, MissingCases::Listwise, 5, 5),
                                           unsettled, std::nullopt);
  EXPECT_EQ(explained.message(), unsettled.message());
  EXPECT_EQ(
      explained.cause(),
      "The data have 5 cases, as many as the 5 variables, so the correlation matrix computed from them is "
      "singular.\nThe matrix is singular.");
  const MatrixStore enough = FromCases(testing::kItemsAndSum, MissingCases::Listwise, 6, 6);
  EXPECT_EQ(ExplainedFailure(enough, unsettled, std::nullopt).cause(), "The matrix is singular.");
}

// Whatever the reader accepts, the words come out and each is a sentence.
TEST(Robustness, EveryInputGetsItsSentences) {
  for (const testing::HostileMatrix& m : testing::HostileMatrices()) {
    SCOPED_TRACE(m.name);
    const MatrixStore store = StoreOf(m.rows);
    const MatrixDiagnosis d = DiagnoseMatrix(store);
    SweepRecord success;
    success.order = store.MatrixOrder;
    Sentences all = output::DiagnosisLines(d);
    for (const std::string& s : ExplainFailure(store, d, FloatInvalidError(), std::pair{1, 0}))
      all.push_back(s);
    for (const std::string& s : DoubtfulResultWarnings(store, d, success)) all.push_back(s);
    for (const std::string& s : all) EXPECT_EQ(s.back(), '.') << s;
  }
}

}  // namespace
}  // namespace qalt::analysis
