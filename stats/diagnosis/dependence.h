#pragma once
// Which variables make a matrix singular: pairs that are one variable twice
// or perfectly correlated, and the smallest sets of variables that are
// linearly dependent, with their weights.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/types.h"

namespace qalt {

// A dense matrix of extended values, M[i][j] = row i, column j, from 0.
using ExtendedMatrix = std::vector<std::vector<Extended>>;

// Variables first < second (from 0) whose correlation is +-1 within rounding.
struct PerfectPair {
  int first = 0;
  int second = 0;
  double r = 0;            // the stored entry M[second][first], as the sums take it
  bool identical = false;  // equal rows and columns: the same variable twice
};

// One term of a dependency: weight * variable.
struct Term {
  int variable = 0;
  Extended weight = 0;
};

// z[dependent] = sum of weight * z[variable] over `terms`, for the
// standardised variables: a null vector of the matrix restricted to the
// entries that matter, scaled so that its largest weight is the dependent
// variable's 1 (every |weight| <= 1). No terms: the variable is zero.
struct Dependency {
  int dependent = 0;
  std::vector<Term> terms;  // in variable order
};

// The tolerance that decides "zero within rounding" for a matrix whose
// largest magnitude is 1: what the rounding of the entries to doubles and of
// a factorisation of order n can produce.
Extended RankTolerance(int n);

// The pairs of `s`, the symmetric part of `stored` scaled to a largest
// magnitude in [1/2, 1), whose 2 x 2 block is singular within rounding.
std::vector<PerfectPair> FindPerfectPairs(const TReal2DArray& stored, const ExtendedMatrix& s);

// Cholesky factorisation of the symmetric matrix `s` (scaled as above) with
// diagonal pivoting, stopped where no remaining variance is above
// RankTolerance: the pivots in the order taken, the factor's columns (one per
// pivot, a value for every variable, 0 at the earlier pivots) and what is
// left of `s` among the variables not pivoted.
struct PivotedFactor {
  int order = 0;
  std::vector<int> pivots;
  std::vector<std::vector<Extended>> columns;
  std::vector<bool> pivoted;
  // Row-major, order x order; only the lower triangle of the remaining
  // variables' rows and columns holds the remainder.
  std::vector<Extended> rest;

  // The remainder at variables i and j, neither pivoted.
  Extended Rest(int i, int j) const {
    const auto [low, high] = std::minmax(i, j);
    return rest[static_cast<std::size_t>(high) * static_cast<std::size_t>(order) + low];
  }
};
PivotedFactor FactoriseWithPivoting(const ExtendedMatrix& s);

// The null directions of the matrix factorised, one per variable that the
// factorisation leaves dependent on the pivots, each reduced to a small set
// of variables.
std::vector<Dependency> FindDependencies(const PivotedFactor& factor);
std::vector<Dependency> FindDependencies(const ExtendedMatrix& s);

// Bounds, proved from the factorisation, of the smallest eigenvalue of the
// matrix factorised.
struct EigenvalueBounds {
  Extended lower = 0;
  Extended upper = 0;
};
EigenvalueBounds SmallestEigenvalueBounds(const PivotedFactor& factor);

}  // namespace qalt
