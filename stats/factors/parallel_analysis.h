#pragma once
// The simulated side of Horn's parallel analysis: K data sets of n cases of
// p independent standard normal variables, and for each the eigenvalues of
// its correlation matrix and of that matrix with the squared multiple
// correlations on its diagonal.
//
// Data set d is drawn from stream d of the seed's Philox generator, its rows
// generated a block at a time and summed into its cross-products: O(p^2)
// memory for a data set whatever n, O(K p) for the eigenvalues kept. The
// data sets go to all threads; each one's eigenvalues are stored at its
// index and reduced in index order, so the values are the same at any
// thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "stats/cancellation.h"
#include "stats/factors/factor_count.h"

namespace qalt::factors {

struct SimulationPlan {
  std::int64_t cases = 0;  // n >= 2; n > p for the factors
  int variables = 0;
  int iterations = 0;
  std::uint64_t seed = 0;
  bool factors = true;  // also the eigenvalues with squared multiple correlations
  int threads = 1;
  const CancelToken* cancel = nullptr;
};

struct Simulation {
  // Row d: data set d's eigenvalues, descending (K rows of p).
  std::vector<double> components;
  std::vector<double> factors;  // empty when not asked for or not computed
  bool factorsFailed = false;   // a simulated matrix was singular within rounding
};

// None: an eigendecomposition failed.
std::optional<Simulation> SimulateEigenvalues(const SimulationPlan& plan);

// The mean and the 95th percentile of each column of `rows` (K rows of p).
SimulatedEigenvalues Summarise(const std::vector<double>& rows, int iterations, int variables);

// The correlation matrix's cross-products of data set `index`: the sums of
// the normal deviates' products over the n rows, and the column sums. For
// the tests, which check them against data drawn whole.
struct CrossProducts {
  std::vector<double> products;  // p x p, row-major, upper triangle and diagonal
  std::vector<double> sums;
};
CrossProducts SimulatedCrossProducts(std::int64_t cases, int variables, std::uint64_t seed,
                                     std::uint64_t index);

}  // namespace qalt::factors
