#include "stats/factors/parallel_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "stats/factors/normal_deviates.h"
#include "stats/factors/philox.h"
#include "stats/factors/spectrum.h"
#include "stats/support/dense_kernels.h"
#include "stats/support/index_threads.h"

namespace qalt::factors {

namespace {

// Rows drawn at a time: 64 rows of 100 variables are 50 KB, and the
// product kernel's depth.
constexpr std::int64_t kBlockRows = 256;

// products += X^T X for the block X of `rows` rows (row-major, p columns),
// each entry summed in row order, and sums += the column sums. The product
// kernel subtracts: C - (-X^T) X adds each x_ri x_rj exactly as a plain
// loop would, since negation is exact.
void AddBlock(const double* block, int rows, int p, double* products, double* sums,
              std::vector<double>& negated, std::vector<double>& columns) {
  const std::size_t cells = static_cast<std::size_t>(rows) * p;
  negated.resize(cells);
  columns.resize(cells);
  for (int r = 0; r < rows; ++r) {
    const double* x = block + static_cast<std::ptrdiff_t>(r) * p;
    for (int j = 0; j < p; ++j) {
      sums[j] += x[j];
      negated[static_cast<std::size_t>(r) * p + j] = -x[j];
      columns[static_cast<std::size_t>(j) * rows + r] = x[j];
    }
  }
  // Column-major: -X^T is the negated block as it lies (p x rows, leading
  // dimension p), X the columns copied (rows x p, leading dimension rows).
  dense::SubtractProduct(p, p, rows, negated.data(), p, columns.data(), rows, products, p);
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
  std::vector<double> negated;
  std::vector<double> columns;
  for (std::int64_t done = 0; done < cases; done += kBlockRows) {
    const int rows = static_cast<int>(std::min(kBlockRows, cases - done));
    stream.Fill(block.data(), static_cast<std::int64_t>(rows) * p);
    AddBlock(block.data(), rows, p, c.products.data(), c.sums.data(), negated, columns);
  }
  return c;
}

namespace {

// Uniform deviates of their own stream, a counter block (two deviates) at a time.
class UniformStream {
 public:
  UniformStream(std::uint64_t seed, std::uint64_t stream)
      : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)},
        stream_{static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32)} {}

  double Next() {
    if (spare_) {
      spare_ = false;
      return OpenUniform((std::uint64_t{block_[3]} << 32) | block_[2]);
    }
    block_ = Philox4x32(
        {static_cast<std::uint32_t>(next_), static_cast<std::uint32_t>(next_ >> 32), stream_[0], stream_[1]},
        key_);
    ++next_;
    spare_ = true;
    return OpenUniform((std::uint64_t{block_[1]} << 32) | block_[0]);
  }

 private:
  PhiloxKey key_;
  std::array<std::uint32_t, 2> stream_;
  std::uint64_t next_ = 0;
  PhiloxBlock block_{};
  bool spare_ = false;
};

// A chi-squared deviate of `degrees` >= 1 degrees of freedom: the square of
// a normal deviate for one, else twice a gamma deviate of shape degrees / 2
// by Marsaglia and Tsang's method ("A simple method for generating gamma
// variables", ACM TOMS 26, 2000), with PortableLog.
double ChiSquared(std::int64_t degrees, UniformStream& uniforms) {
  if (degrees == 1) {
    const double z = NormalQuantile(uniforms.Next());
    return z * z;
  }
  const double d = static_cast<double>(degrees) / 2 - 1.0 / 3;
  const double c = 1 / std::sqrt(9 * d);
  for (;;) {
    double x = 0;
    double v = 0;
    do {
      x = NormalQuantile(uniforms.Next());
      v = 1 + c * x;
    } while (v <= 0);
    v = v * v * v;
    const double u = uniforms.Next();
    const double x2 = x * x;
    if (u < 1 - 0.0331 * x2 * x2) return 2 * d * v;
    if (PortableLog(u) < 0.5 * x2 + d * (1 - v + PortableLog(v))) return 2 * d * v;
  }
}

// The correlation matrix of data set `index`. Its centred cross-products
// are Wishart with n - 1 degrees of freedom: for n - 1 >= p drawn directly
// by Bartlett's decomposition W = A A^T (A lower triangular, A_ii^2 ~
// chi-squared(n - 1 - i), A_ij ~ N(0, 1) below the diagonal; Anderson, An
// Introduction to Multivariate Statistical Analysis, 7.2), O(p^3) whatever
// n; for fewer cases from the data themselves, O(n p^2).
SymmetricMatrix SimulatedCorrelation(std::int64_t cases, int p, std::uint64_t seed, std::uint64_t index) {
  SymmetricMatrix w(p);
  const std::int64_t degrees = cases - 1;
  if (degrees >= p) {
    std::vector<double> a(static_cast<std::size_t>(p) * p, 0);  // row-major lower triangle
    NormalStream normals(seed, 2 * index);
    UniformStream uniforms(seed, 2 * index + 1);
    for (int i = 0; i < p; ++i) {
      double* row = &a[static_cast<std::size_t>(i) * p];
      normals.Fill(row, i);
      row[i] = std::sqrt(ChiSquared(degrees - i, uniforms));
    }
    for (int i = 0; i < p; ++i) {
      const double* ai = &a[static_cast<std::size_t>(i) * p];
      for (int j = 0; j <= i; ++j) {
        const double* aj = &a[static_cast<std::size_t>(j) * p];
        double sum = 0;
        for (int k = 0; k <= j; ++k) sum += ai[k] * aj[k];
        w(i, j) = w(j, i) = sum;
      }
    }
  } else {
    const CrossProducts c = SimulatedCrossProducts(cases, p, seed, 2 * index);
    const auto n = static_cast<double>(cases);
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j <= i; ++j) {
        w(i, j) = w(j, i) = c.products[static_cast<std::size_t>(i) * p + j] -
                            c.sums[static_cast<std::size_t>(i)] * c.sums[static_cast<std::size_t>(j)] / n;
      }
    }
  }
  std::vector<double> scale(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) scale[static_cast<std::size_t>(i)] = 1 / std::sqrt(w(i, i));
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) {
      w(i, j) =
          i == j ? 1 : w(i, j) * scale[static_cast<std::size_t>(i)] * scale[static_cast<std::size_t>(j)];
    }
  }
  return w;
}

}  // namespace

std::optional<Simulation> SimulateEigenvalues(const SimulationPlan& plan) {
  const int p = plan.variables;
  const std::size_t perSet = static_cast<std::size_t>(p);
  Simulation s;
  s.components.assign(perSet * static_cast<std::size_t>(plan.iterations), 0);
  if (plan.factors) s.factors.assign(s.components.size(), 0);
  std::atomic<bool> failed{false};
  std::atomic<bool> singular{false};
  ForEachIndex(plan.iterations, plan.threads, [&](int d) {
    ThrowIfCancelled(plan.cancel);
    SymmetricMatrix r = SimulatedCorrelation(plan.cases, p, plan.seed, static_cast<std::uint64_t>(d));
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
