#include "stats/factors/parallel_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "stats/factors/normal_deviates.h"
#include "stats/factors/spectrum.h"
#include "stats/index_threads.h"

namespace qalt::factors {

namespace {

// Rows drawn at a time: a block of 64 rows of 100 variables is 50 KB.
constexpr std::int64_t kBlockRows = 64;

// products[i][j] += sum over the block's rows of x_ri x_rj for j >= i, each
// entry summed in row order.
void AddBlock(const double* block, int rows, int p, double* products, double* sums) {
  for (int r = 0; r < rows; ++r) {
    const double* x = block + static_cast<std::ptrdiff_t>(r) * p;
    for (int j = 0; j < p; ++j) sums[j] += x[j];
  }
  for (int i = 0; i < p; ++i) {
    double* row = products + static_cast<std::ptrdiff_t>(i) * p;
    int r = 0;
    // Two rows a pass: each entry still gets its row's product before the next row's.
    for (; r + 1 < rows; r += 2) {
      const double* x = block + static_cast<std::ptrdiff_t>(r) * p;
      const double* y = x + p;
      const double a = x[i];
      const double b = y[i];
      for (int j = i; j < p; ++j) row[j] = (row[j] + a * x[j]) + b * y[j];
    }
    for (; r < rows; ++r) {
      const double* x = block + static_cast<std::ptrdiff_t>(r) * p;
      const double a = x[i];
      for (int j = i; j < p; ++j) row[j] += a * x[j];
    }
  }
}

// The squared multiple correlations 1 - 1 / (R^-1)_ii from R = L L^T, with
// (R^-1)_ii the squared norm of column i of L^-1; none when a pivot is not
// positive.
bool SquaredMultipleCorrelations(const SymmetricMatrix& r, std::vector<double>& smc) {
  const int p = r.order;
  std::vector<double> l(static_cast<std::size_t>(p) * p, 0);
  const auto at = [p](int i, int j) { return static_cast<std::size_t>(i) * p + j; };
  for (int j = 0; j < p; ++j) {
    double d = r(j, j);
    for (int k = 0; k < j; ++k) d -= l[at(j, k)] * l[at(j, k)];
    if (!(d > 0)) return false;
    const double pivot = std::sqrt(d);
    l[at(j, j)] = pivot;
    for (int i = j + 1; i < p; ++i) {
      double s = r(i, j);
      for (int k = 0; k < j; ++k) s -= l[at(i, k)] * l[at(j, k)];
      l[at(i, j)] = s / pivot;
    }
  }
  // L^-1 column by column, by forward substitution on the unit vectors;
  // (R^-1)_ii = sum_k (L^-1)_ki^2.
  std::vector<double> column(static_cast<std::size_t>(p));
  smc.assign(static_cast<std::size_t>(p), 0);
  for (int c = 0; c < p; ++c) {
    double norm = 0;
    for (int i = c; i < p; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (int k = c; k < i; ++k) s -= l[at(i, k)] * column[static_cast<std::size_t>(k)];
      column[static_cast<std::size_t>(i)] = s / l[at(i, i)];
      norm += column[static_cast<std::size_t>(i)] * column[static_cast<std::size_t>(i)];
    }
    smc[static_cast<std::size_t>(c)] = 1 - 1 / norm;
  }
  return true;
}

}  // namespace

CrossProducts SimulatedCrossProducts(std::int64_t cases, int variables, std::uint64_t seed,
                                     std::uint64_t index) {
  const int p = variables;
  CrossProducts c;
  c.products.assign(static_cast<std::size_t>(p) * p, 0);
  c.sums.assign(static_cast<std::size_t>(p), 0);
  NormalStream stream(seed, index);
  std::vector<double> block(static_cast<std::size_t>(kBlockRows * p));
  for (std::int64_t done = 0; done < cases; done += kBlockRows) {
    const int rows = static_cast<int>(std::min(kBlockRows, cases - done));
    stream.Fill(block.data(), static_cast<std::int64_t>(rows) * p);
    AddBlock(block.data(), rows, p, c.products.data(), c.sums.data());
  }
  return c;
}

std::optional<Simulation> SimulateEigenvalues(const SimulationPlan& plan) {
  const int p = plan.variables;
  const std::size_t perSet = static_cast<std::size_t>(p);
  Simulation s;
  s.components.assign(perSet * static_cast<std::size_t>(plan.iterations), 0);
  if (plan.factors) s.factors.assign(s.components.size(), 0);
  std::atomic<bool> failed{false};
  std::atomic<bool> singular{false};
  const auto n = static_cast<double>(plan.cases);
  ForEachIndex(plan.iterations, plan.threads, [&](int d) {
    ThrowIfCancelled(plan.cancel);
    const CrossProducts c = SimulatedCrossProducts(plan.cases, p, plan.seed, static_cast<std::uint64_t>(d));
    // Centred: S_ij - s_i s_j / n, then scaled to unit diagonal.
    std::vector<double> scale(perSet);
    for (int i = 0; i < p; ++i) {
      const double sum = c.sums[static_cast<std::size_t>(i)];
      const double variance = c.products[static_cast<std::size_t>(i) * p + i] - sum * sum / n;
      scale[static_cast<std::size_t>(i)] = 1 / std::sqrt(variance);
    }
    SymmetricMatrix r(p);
    for (int i = 0; i < p; ++i) {
      r(i, i) = 1;
      for (int j = i + 1; j < p; ++j) {
        const double centred = c.products[static_cast<std::size_t>(i) * p + j] -
                               c.sums[static_cast<std::size_t>(i)] * c.sums[static_cast<std::size_t>(j)] / n;
        r(i, j) = r(j, i) = centred * scale[static_cast<std::size_t>(i)] * scale[static_cast<std::size_t>(j)];
      }
    }
    const std::optional<Spectrum> components = Eigendecompose(r, false);
    if (!components) {
      failed = true;
      return;
    }
    std::copy(components->values.begin(), components->values.end(), s.components.begin() + d * perSet);
    if (!plan.factors) return;
    std::vector<double> smc;
    if (!SquaredMultipleCorrelations(r, smc)) {
      singular = true;
      return;
    }
    for (int i = 0; i < p; ++i) r(i, i) = smc[static_cast<std::size_t>(i)];
    const std::optional<Spectrum> factors = Eigendecompose(r, false);
    if (!factors) {
      failed = true;
      return;
    }
    std::copy(factors->values.begin(), factors->values.end(), s.factors.begin() + d * perSet);
  });
  if (failed) return std::nullopt;
  if (singular) {
    s.factors.clear();
    s.factorsFailed = true;
  }
  return s;
}

SimulatedEigenvalues Summarise(const std::vector<double>& rows, int iterations, int variables) {
  SimulatedEigenvalues e;
  const auto p = static_cast<std::size_t>(variables);
  const auto k = static_cast<std::size_t>(iterations);
  e.mean.assign(p, 0);
  e.p95.assign(p, 0);
  std::vector<double> column(k);
  // R's type 7: h = (K - 1) 0.95, between order statistics [h] and [h] + 1.
  const double h = (static_cast<double>(iterations) - 1) * 0.95;
  const auto low = static_cast<std::size_t>(std::floor(h));
  const std::size_t high = std::min(low + 1, k - 1);
  const double fraction = h - static_cast<double>(low);
  for (std::size_t j = 0; j < p; ++j) {
    Extended sum = 0;
    for (std::size_t d = 0; d < k; ++d) {
      column[d] = rows[d * p + j];
      sum += column[d];
    }
    e.mean[j] = static_cast<double>(sum / static_cast<Extended>(k));
    std::sort(column.begin(), column.end());
    e.p95[j] = (1 - fraction) * column[low] + fraction * column[high];
  }
  return e;
}

}  // namespace qalt::factors
