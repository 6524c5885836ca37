// The residual r = M x - e_c of each column x of X^, in double.
//
// Each entry r[k] sums the products M[k][l] x[l] by one fixed tree: eight
// interleaved chains of eight fused multiply-adds take 64 terms, the chains
// join in three levels of additions, the chunks add up one after another
// and e_c is taken off at the end. Every term thus passes through at most
// D = 8 + 3 + chunks + 1 roundings, and (the standard bound for a sum tree)
//   |r^[k] - r[k]| <= gamma(D) sum_l |M[k][l] x[l]| <= gamma(D) ||M[k][:]|| ||x||
// by Cauchy-Schwarz, so that over the rows
//   ||r|| <= ||r^|| + gamma(D) ||M||_F ||x||,
// with an absolute part for roundings that underflow. The norms are sums of
// squares in double, each widened by the error of its sum. With
// ||R e_c|| <= rho_c for every column, X = X^ (I + R)^-1 as in
// inverse_bound.cpp, and the bound's columns follow from the smaller rho.
//
// The work is one product M X^: columns go in panels, each row of M read once
// per panel and held in the cache while the panel's columns pass it, the
// panels on every core. Each column's arithmetic is the same whichever
// thread does it, with or without fused multiply-add in hardware (std::fma).
#include "stats/inverse/column_residuals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "stats/support/ahead_pool.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/index_threads.h"

namespace qalt::exact {
namespace {

using fast::Gamma;
using fast::kBoundSlack;
using fast::kSubnormalUnit;
using fast::kUnit;

constexpr int kLanes = 8;
constexpr int kChunk = 64;  // kChunk / kLanes fused multiply-adds per chain
constexpr int kQuad = 4;    // columns that share each load of a row
// Columns per panel: 32 columns of 4096 doubles stay in a core's cache.
constexpr int kPanel = 32;

// Roundings that a term of a residual's entry passes through.
int TreeDepth(int padded) { return kChunk / kLanes + 3 + padded / kChunk + 1; }

// sqrt(sum of squares) rounded up: the sum of m squares errs by gamma(m + 1)
// of itself at most, and by a subnormal unit for each square that
// underflows; the root by one unit more.
double NormUp(double sumOfSquares, double terms) {
  return std::sqrt(sumOfSquares * (1 + Gamma(terms + 2, kUnit)) + terms * kSubnormalUnit) * (1 + 2 * kUnit);
}

// The entries r^[k] for the kQuad columns of `x` (each `padded` long, zeros
// beyond n) against the row `row` (also padded): each by the tree above.
__attribute__((target_clones("fma", "default"))) void QuadDots(const double* row, const double* x, int padded,
                                                               double* dots) {
  double total[kQuad] = {};
  for (int l0 = 0; l0 < padded; l0 += kChunk) {
    double acc[kQuad][kLanes] = {};
    for (int l = l0; l < l0 + kChunk; l += kLanes) {
      for (int b = 0; b < kQuad; ++b) {
        const double* column = x + static_cast<std::size_t>(b) * padded;
        for (int lane = 0; lane < kLanes; ++lane) {
          acc[b][lane] = std::fma(row[l + lane], column[l + lane], acc[b][lane]);
        }
      }
    }
    for (int b = 0; b < kQuad; ++b) {
      const double* a = acc[b];
      const double s0 = a[0] + a[4], s1 = a[1] + a[5], s2 = a[2] + a[6], s3 = a[3] + a[7];
      total[b] += (s0 + s2) + (s1 + s3);
    }
  }
  for (int b = 0; b < kQuad; ++b) dots[b] = total[b];
}

// rho for the columns [first, first + count) of X^.
void PanelResiduals(const TReal2DArray& m, const fast::Inverse& inverse, int first, int count,
                    double frobeniusM, double* rho) {
  const int n = inverse.n;
  const int padded = (n + kChunk - 1) / kChunk * kChunk;
  const int quads = (count + kQuad - 1) / kQuad;
  std::vector<double> panel(static_cast<std::size_t>(quads) * kQuad * padded, 0.0);
  std::vector<double> columnNorm(count, 0.0), squares(quads * kQuad, 0.0);
  for (int b = 0; b < count; ++b) {
    const double* from = inverse.Column(first + b);
    std::copy(from, from + n, &panel[static_cast<std::size_t>(b) * padded]);
    double sum = 0;
    for (int l = 0; l < n; ++l) sum += from[l] * from[l];
    columnNorm[b] = NormUp(sum, n);
  }
  std::vector<double> row(padded, 0.0);
  double dots[kQuad];
  for (int k = 0; k < n; ++k) {
    std::copy(m[k].begin(), m[k].begin() + n, row.begin());
    for (int q = 0; q < quads; ++q) {
      QuadDots(row.data(), &panel[static_cast<std::size_t>(q) * kQuad * padded], padded, dots);
      for (int b = 0; b < kQuad; ++b) {
        const int column = first + q * kQuad + b;
        const double r = dots[b] - (column == k ? 1.0 : 0.0);
        squares[q * kQuad + b] += r * r;
      }
    }
  }
  const double gamma = Gamma(TreeDepth(padded), kUnit);
  // Every rounding of an entry's tree (fewer than 2 padded) may underflow.
  const double underflow = static_cast<double>(n) * (2.0 * padded + 4 * TreeDepth(padded)) * kSubnormalUnit;
  for (int b = 0; b < count; ++b) {
    rho[b] = (NormUp(squares[b], n) + gamma * frobeniusM * columnNorm[b] + underflow) * kBoundSlack;
  }
}

double FrobeniusUp(const TReal2DArray& m, int n) {
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    double row = 0;
    for (int l = 0; l < n; ++l) row += m[k][l] * m[k][l];
    sum += row;
  }
  return NormUp(sum, 2.0 * n);
}

}  // namespace

fast::InverseBound TightenedByResiduals(const TReal2DArray& m, const fast::Inverse& inverse,
                                        const fast::InverseBound& bound) {
  const int n = inverse.n;
  const double frobeniusM = FrobeniusUp(m, n);
  std::vector<double> observed(n);
  const int panels = (n + kPanel - 1) / kPanel;
  ForEachIndex(panels, static_cast<int>(AllCores()), [&](int p) {
    const int first = p * kPanel;
    PanelResiduals(m, inverse, first, std::min(kPanel, n - first), frobeniusM, &observed[first]);
  });
  // The old bound's columns are rho / (1 - theta) and so bound ||R e_c|| too.
  std::vector<double> rho(n);
  for (int c = 0; c < n; ++c)
    rho[c] = observed[c] < bound.colResidual[c] ? observed[c] : bound.colResidual[c];
  const double theta = fast::Norm2(rho) * kBoundSlack;
  fast::InverseBound tightened = bound;
  if (!(theta < 0.5)) return tightened;
  for (int c = 0; c < n; ++c) {
    tightened.colResidual[c] = std::min(bound.colResidual[c], rho[c] / (1 - theta) * kBoundSlack);
  }
  tightened.sumColResidual = fast::Sum(tightened.colResidual) * kBoundSlack;
  tightened.normColResidual = fast::Norm2(tightened.colResidual) * kBoundSlack;
  return tightened;
}

}  // namespace qalt::exact
