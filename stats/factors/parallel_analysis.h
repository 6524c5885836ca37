#pragma once
// The simulated side of Horn's parallel analysis: K data sets of n cases of
// p independent standard normal variables, and for each the eigenvalues of
// its correlation matrix and of that matrix with the squared multiple
// correlations on its diagonal.
//
// A correlation matrix depends on its data set only through the centred
// cross-products, which are Wishart with n - 1 degrees of freedom. With
// n - 1 >= p they are drawn as such, by Bartlett's decomposition: p(p + 1) / 2
// deviates and O(p^3) work whatever n, where summing the data's rows would
// cost O(n p^2) (at n = 1000, p = 100 four times as long; at a million
// cases, a thousand times). With fewer cases they are summed from the data,
// a block of rows at a time. Either way a data set takes O(p^2) memory, and
// the eigenvalues kept O(K p).
//
// Data set d draws from streams 2d and 2d + 1 of the seed's Philox
// generator. The data sets go to all threads; each one's eigenvalues are
// stored at its index and reduced in index order, so the values are the
// same at any thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "stats/factors/factor_count.h"
#include "stats/support/cancellation.h"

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

// The cross-products of n rows of normal deviates of stream `index`, summed
// a block of rows at a time: the products' sums over the rows, and the
// column sums.
struct CrossProducts {
  std::vector<double> products;  // p x p, symmetric
  std::vector<double> sums;
};
CrossProducts SimulatedCrossProducts(std::int64_t cases, int variables, std::uint64_t seed,
                                     std::uint64_t index);

}  // namespace qalt::factors
