#pragma once
// How many factors to extract from a correlation matrix: the eigenvalues and
// Kaiser's count, Velicer's minimum average partial (MAP, 1976, and its
// fourth-power revision by Velicer, Eaton and Fava, 2000) and Horn's (1965)
// parallel analysis from simulated normal data of the same n and p.
//
// Each criterion is computed as far as the matrix allows and says why it
// stops where it does: an indefinite matrix (pairwise deletion) has
// eigenvalues but no partial correlations, a singular one has partial
// correlations only until the components taken out explain a variable wholly
// and no squared multiple correlations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "stats/factorability/factorability_outcome.h"
#include "stats/support/cancellation.h"

namespace qalt {

// Why a criterion, or the rest of one, is not computed.
enum class FactorGapKind {
  TooFewVariables,    // MAP needs two variables: there are no off-diagonal correlations
  NotSemidefinite,    // an eigenvalue below zero (`value`, the smallest): no partial correlations
  Singular,           // an eigenvalue of zero within rounding (`value`): no inverse, so no SMCs
  ExplainedWholly,    // MAP from m = `from` on: those components leave `variable` no partial variance
  NoCases,            // parallel analysis needs the number of cases
  TooFewCases,        // the simulated matrices need more cases (`value`, the number given)
  TooManyIterations,  // the simulated eigenvalues kept would take `value` bytes, more than
                      // kMostSimulatedBytes
};

// The memory the simulated eigenvalues may take: 2 K p doubles.
inline constexpr double kMostSimulatedBytes = 2e9;

struct FactorGap {
  FactorGapKind kind = FactorGapKind::NoCases;
  double value = 0;
  int variable = 0;  // from 0, for ExplainedWholly
  int from = 0;      // the first m not computed, for ExplainedWholly
};

// One English sentence that says what and why (variables from 1).
std::string FactorGapText(const FactorGap& gap);

// The result, or why it is not computed.
template <class T>
struct Criterion {
  std::optional<T> value;
  std::optional<FactorGap> gap;  // set exactly when value is not

  bool ok() const { return value.has_value(); }
};

struct MapValues {
  // Entry m: the average squared (fourth power of the) off-diagonal partial
  // correlation after partialling out the first m principal components, for
  // m = 0, 1, ...: all of 0 .. p - 1, or fewer when `rest` says why not.
  std::vector<double> squared;
  std::vector<double> fourth;
  int suggestedSquared = 0;  // the m of the smallest value, the first of equal ones
  int suggestedFourth = 0;
  std::optional<FactorGap> rest;
};

struct SimulatedEigenvalues {
  std::vector<double> mean;  // entry k: the mean of the simulated k-th largest eigenvalues
  // The 95th percentile by linear interpolation between order statistics
  // (R's quantile type 7): with the K values sorted x_0 <= ... <= x_{K-1},
  // h = 0.95 (K - 1), x_[h] + (h - [h]) (x_[h]+1 - x_[h]).
  std::vector<double> p95;
};

struct ParallelValues {
  std::int64_t cases = 0;
  int iterations = 0;
  std::uint64_t seed = 0;
  std::vector<double> observedComponents;  // the matrix's eigenvalues, descending
  // The eigenvalues, descending, of the matrix with the squared multiple
  // correlations 1 - 1 / (R^-1)_ii on its diagonal.
  Criterion<std::vector<double>> observedFactors;
  SimulatedEigenvalues simulatedComponents;
  Criterion<SimulatedEigenvalues> simulatedFactors;
  // How many observed eigenvalues, from the first, exceed the simulated 95th
  // percentile before the first that does not.
  int suggestedComponents = 0;
  Criterion<int> suggestedFactors;
};

struct FactorCount {
  std::vector<double> eigenvalues;  // descending
  int kaiser = 0;                   // how many exceed 1
  Criterion<MapValues> map;
  Criterion<ParallelValues> parallel;
};

struct FactorCountRequest {
  std::optional<std::int64_t> cases;  // the simulated data sets' n; none: no parallel analysis
  int iterations = 1000;              // the simulated data sets
  std::uint64_t seed = 1;
  int threads = 0;  // 0: all cores; the values are the same at any count
  const CancelToken* cancel = nullptr;
};

// Refuses a matrix that is empty, not square, not finite or without a unit
// diagonal (taken as the report takes it, from its lower triangle), an
// iteration count below 1 (InvalidArgument), and an eigendecomposition that
// fails (NumericalFailure). Throws Cancelled when the token is set.
Outcome<FactorCount> CountFactors(const TReal2DArray& m, const FactorCountRequest& request);

}  // namespace qalt
