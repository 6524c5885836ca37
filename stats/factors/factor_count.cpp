#include "stats/factors/factor_count.h"

#include <algorithm>
#include <charconv>

#include "stats/factorability/correlation_factor.h"
#include "stats/factors/map.h"
#include "stats/factors/parallel_analysis.h"
#include "stats/factors/spectrum.h"
#include "stats/support/ahead_pool.h"

namespace qalt {

namespace {

using factors::Spectrum;
using factors::SymmetricMatrix;

std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  return std::string(text, end);  // to_chars never follows the locale
}

// How many of `observed`, from the first, exceed `threshold` before the first that does not.
int LeadingAbove(const std::vector<double>& observed, const std::vector<double>& threshold) {
  std::size_t k = 0;
  while (k < observed.size() && observed[k] > threshold[k]) ++k;
  return static_cast<int>(k);
}

FactorGap GapOf(FactorGapKind kind, double value = 0) {
  FactorGap gap;
  gap.kind = kind;
  gap.value = value;
  return gap;
}

// The eigenvalues of `r` with the squared multiple correlations on its
// diagonal; the gap when the matrix has no inverse.
Criterion<std::vector<double>> ObservedFactors(const TReal2DArray& m, SymmetricMatrix r, const Spectrum& s) {
  Criterion<std::vector<double>> result;
  // Singular as MAP finds it: by the spectrum, whatever the factorisation
  // makes of the rounding.
  const double smallest = s.values.back();
  const double bound = factors::ZeroEigenvalueBound(r.order, s.values.front());
  const Outcome<InvertedCorrelation> inverted = InvertCorrelation(m);
  if (!inverted.ok() || smallest <= bound) {
    result.gap =
        GapOf(smallest < -bound ? FactorGapKind::NotSemidefinite : FactorGapKind::Singular, smallest);
    return result;
  }
  for (int i = 0; i < r.order; ++i) r(i, i) = static_cast<double>(1 - 1 / inverted.value().inverse(i, i));
  std::optional<Spectrum> reduced = factors::Eigendecompose(r, false);
  if (!reduced) {
    result.gap = GapOf(FactorGapKind::Singular, smallest);
    return result;
  }
  result.value = std::move(reduced->values);
  return result;
}

}  // namespace

std::string FactorGapText(const FactorGap& gap) {
  switch (gap.kind) {
    case FactorGapKind::TooFewVariables:
      return "partial correlations need at least two variables, the matrix has " + Number(gap.value);
    case FactorGapKind::NotSemidefinite:
      return "the matrix is not positive semidefinite (smallest eigenvalue " + Number(gap.value) +
             "), so it has no partial correlations and no squared multiple correlations";
    case FactorGapKind::Singular:
      if (gap.from > 0) {
        return "the matrix is singular: from " + std::to_string(gap.from) +
               " components on the remaining eigenvalues are zero, so no partial correlations are left";
      }
      return "the matrix is singular (eigenvalue " + Number(gap.value) +
             "), so it has no inverse and no squared multiple correlations";
    case FactorGapKind::ExplainedWholly:
      return "from " + std::to_string(gap.from) + " components on, variable " +
             std::to_string(gap.variable + 1) +
             " has no partial variance left, so its partial correlations are not defined";
    case FactorGapKind::NoCases: return "parallel analysis needs the number of cases";
    case FactorGapKind::TooFewCases:
      return "too few cases for the simulated matrices: n = " + Number(gap.value) +
             ", their eigenvalues need n >= 2 and their squared multiple correlations n > p";
    case FactorGapKind::TooManyIterations:
      return "the simulated eigenvalues would take " + Number(gap.value / 1e9) + " GB, more than " +
             Number(kMostSimulatedBytes / 1e9) + " GB: fewer iterations";
  }
  return "not computed";
}

Outcome<FactorCount> CountFactors(const TReal2DArray& m, const FactorCountRequest& request) {
  const Outcome<ExtendedSquare> checked = CorrelationFromLower(m);
  if (!checked.ok()) return checked.refusal();
  if (request.iterations < 1) return RefusalOf(RefusalKind::InvalidArgument, request.iterations);
  if (request.cases && *request.cases < 0)
    return RefusalOf(RefusalKind::InvalidArgument, static_cast<double>(*request.cases));
  const int p = checked.value().order;
  const int threads = request.threads > 0 ? request.threads : static_cast<int>(AllCores());

  SymmetricMatrix r(p);
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j <= i; ++j)
      r(i, j) = r(j, i) = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  const std::optional<Spectrum> spectrum = factors::Eigendecompose(r, true);
  if (!spectrum) return RefusalOf(RefusalKind::NumericalFailure);
  const Spectrum& s = *spectrum;

  FactorCount count;
  count.eigenvalues = s.values;
  count.kaiser =
      static_cast<int>(std::count_if(s.values.begin(), s.values.end(), [](double v) { return v > 1; }));
  count.map = factors::MinimumAveragePartial(r, s, threads, request.cancel);

  if (!request.cases) {
    count.parallel.gap = GapOf(FactorGapKind::NoCases);
    return count;
  }
  const std::int64_t n = *request.cases;
  if (n < 2) {
    count.parallel.gap = GapOf(FactorGapKind::TooFewCases, static_cast<double>(n));
    return count;
  }
  const double bytes = 2.0 * request.iterations * p * sizeof(double);
  if (bytes > kMostSimulatedBytes) {
    count.parallel.gap = GapOf(FactorGapKind::TooManyIterations, bytes);
    return count;
  }
  ParallelValues parallel;
  parallel.cases = n;
  parallel.iterations = request.iterations;
  parallel.seed = request.seed;
  parallel.observedComponents = s.values;
  parallel.observedFactors = ObservedFactors(m, r, s);

  factors::SimulationPlan plan;
  plan.cases = n;
  plan.variables = p;
  plan.iterations = request.iterations;
  plan.seed = request.seed;
  plan.factors = n > p;
  plan.threads = threads;
  plan.cancel = request.cancel;
  const std::optional<factors::Simulation> simulated = factors::SimulateEigenvalues(plan);
  if (!simulated) return RefusalOf(RefusalKind::NumericalFailure);
  parallel.simulatedComponents = factors::Summarise(simulated->components, request.iterations, p);
  parallel.suggestedComponents = LeadingAbove(parallel.observedComponents, parallel.simulatedComponents.p95);
  if (!plan.factors || simulated->factorsFailed) {
    parallel.simulatedFactors.gap = GapOf(FactorGapKind::TooFewCases, static_cast<double>(n));
  } else {
    parallel.simulatedFactors.value = factors::Summarise(simulated->factors, request.iterations, p);
  }
  if (!parallel.observedFactors.ok()) {
    parallel.suggestedFactors.gap = parallel.observedFactors.gap;
  } else if (!parallel.simulatedFactors.ok()) {
    parallel.suggestedFactors.gap = parallel.simulatedFactors.gap;
  } else {
    parallel.suggestedFactors.value =
        LeadingAbove(*parallel.observedFactors.value, parallel.simulatedFactors.value->p95);
  }
  count.parallel.value = std::move(parallel);
  return count;
}

}  // namespace qalt
