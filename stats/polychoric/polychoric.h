#pragma once
// Polychoric correlations of ordinal variables (tetrachoric for two binary
// ones) by Olsson's two-step maximum likelihood: each variable's thresholds
// from its cumulative proportions, then each pair's correlation from its
// contingency table with the thresholds held fixed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"

namespace qalt {

// The most categories (distinct values) an ordinal variable may have.
inline constexpr std::size_t kMaxOrdinalCategories = 20;

struct PolychoricOptions {
  // Thresholds from each variable's present values and each table from the
  // cases that have both values, rather than from the complete cases only.
  bool pairwise = false;
  // Added to every empty cell of a pair's table (thresholds unchanged).
  double continuity = 0;
  // Threads over the pairs; 0: one a processor. The results are the same
  // bytes whatever the number.
  std::size_t threads = 0;
};

// One pair's estimate from its table, thresholds fixed.
struct PairEstimate {
  double r = 0;
  // The standard error from the observed information at the last iterate
  // but one, less than 2^-40 from r (relative error below 1e-10); NaN on the
  // boundary, where there is none.
  double se = 0;
  // +1 or -1 where the likelihood grows all the way to that bound (the
  // table's nonempty cells are all on the pattern a correlation of +-1
  // allows); r is then exactly that bound. 0 inside.
  int boundary = 0;
  int iterations = 0;
};

// The estimate for a table of rows x cols counts (row-major; rows the
// categories of the first variable), with the first variable's rows - 1
// thresholds and the second's cols - 1, increasing. Counts may be fractions
// (a continuity correction). The table needs cases in two rows and two
// columns at least.
PairEstimate EstimatePair(const std::vector<double>& counts, std::size_t rows, std::size_t cols,
                          const std::vector<double>& rowThresholds, const std::vector<double>& colThresholds);

// The thresholds of a variable with these counts in its categories, in
// order: the normal quantiles of the cumulative proportions, the last
// (which is 1) left out.
std::vector<double> ThresholdsFromCounts(const std::vector<std::int64_t>& counts);

struct BoundaryPair {
  std::size_t i = 0, j = 0;  // variables, i < j
  double r = 0;              // +1 or -1
  std::string cause;         // a sentence: why the estimate is that bound
};

struct PolychoricResult {
  TReal2DArray matrix;  // p x p, 1 on the diagonal
  // Each variable's categories (its distinct values, increasing) and its
  // thresholds between them (one fewer).
  std::vector<std::vector<double>> categories;
  std::vector<std::vector<double>> thresholds;
  // Per pair i < j, packed by rows ((0,1), (0,2), ..., (1,2), ...): the standard
  // error (NaN on the boundary) and the number of cases of its table.
  std::vector<double> se;
  std::vector<std::int64_t> cases;
  std::vector<BoundaryPair> boundary;
  std::int64_t fewestCases = 0;  // the smallest pair's cases
};

// Every pair of the columns (each variable's values in case order, missing
// values NaN, all columns of one length). Throws qalt::Error naming the
// variable with more than kMaxOrdinalCategories categories or with one only,
// and the pair whose cases are fewer than 3 or leave a variable one
// category.
PolychoricResult PolychoricCorrelations(const std::vector<std::vector<double>>& columns,
                                        const std::vector<std::string>& names,
                                        const PolychoricOptions& options);

// The same over the columns a polychoric reading kept in the store
// (DataColumns): fills CorrMatrix, CaseCount and Missing as the other
// methods do, and returns the rest.
PolychoricResult ComputePolychoric(MatrixStore& store, const PolychoricOptions& options);

}  // namespace qalt
