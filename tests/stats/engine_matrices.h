#pragma once
// Families of matrices on which the two engines are compared: random
// correlation matrices and their hard relatives (near-singular, exactly
// singular, indefinite, asymmetric, with identity blocks or zero rows, values
// on rounding ties, huge and tiny magnitudes). Every generator is seeded.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/types.h"
#include "tests/stats/random_correlation.h"

namespace qalt::testing {

inline double Uniform(std::mt19937_64& engine, double low, double high) {
  return low + (high - low) * (static_cast<double>(engine() >> 11) * 0x1p-53);
}

inline TReal2DArray CorrelationOfData(int samples, int order, std::uint64_t seed) {
  TReal2DArray data = RandomData(samples, order, seed);
  CentreColumns(data);
  return CorrelationOf(data);
}

// Variable `order - 1` is the sum of variables 0 and 1 plus noise of
// relative size `noise` (0: exactly dependent in exact arithmetic).
inline TReal2DArray NearlyDependent(int order, double noise, std::uint64_t seed) {
  TReal2DArray data = RandomData(4 * order, order, seed);
  std::mt19937_64 engine(seed ^ 0x5eed);
  for (auto& row : data) row[order - 1] = row[0] + row[1] + noise * Uniform(engine, -1, 1);
  CentreColumns(data);
  return CorrelationOf(data);
}

// Variable `copy` repeats variable `original`: rows and columns equal bit for bit.
inline TReal2DArray Duplicated(int order, int original, int copy, std::uint64_t seed) {
  TReal2DArray data = RandomData(4 * order, order, seed);
  for (auto& row : data) row[copy] = row[original];
  CentreColumns(data);
  return CorrelationOf(data);
}

// A A^T for an order x rank matrix A of small binary fractions: every
// entry exact, so the matrix is exactly singular when rank < order.
inline TReal2DArray ExactLowRank(int order, int rank, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  TReal2DArray a(order, std::vector<double>(rank));
  for (auto& row : a) {
    for (double& x : row) x = static_cast<double>(static_cast<int>(engine() % 17) - 8) / 8;
  }
  TReal2DArray m(order, std::vector<double>(order, 0.0));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) {
      for (int k = 0; k < rank; ++k) m[i][j] += a[i][k] * a[j][k];
    }
  }
  return m;
}

// Symmetric, unit diagonal, off-diagonal entries uniform in (-spread, spread).
inline TReal2DArray RandomSymmetric(int order, double spread, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  TReal2DArray m(order, std::vector<double>(order, 1.0));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < i; ++j) m[i][j] = m[j][i] = Uniform(engine, -spread, spread);
  }
  return m;
}

// Unit diagonal, every off-diagonal entry drawn on its own.
inline TReal2DArray RandomAsymmetric(int order, double spread, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  TReal2DArray m(order, std::vector<double>(order, 1.0));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) {
      if (i != j) m[i][j] = Uniform(engine, -spread, spread);
    }
  }
  return m;
}

// `independent` variables uncorrelated with all others (an identity block),
// the rest correlated, in a shuffled order.
inline TReal2DArray WithIdentityBlock(int order, int independent, std::uint64_t seed) {
  const int correlated = order - independent;
  const TReal2DArray block = correlated > 0 ? RandomCorrelationMatrix(correlated, seed) : TReal2DArray{};
  std::vector<int> place(order);
  std::iota(place.begin(), place.end(), 0);
  std::mt19937_64 engine(seed);
  std::shuffle(place.begin(), place.end(), engine);
  TReal2DArray m(order, std::vector<double>(order, 0.0));
  for (int k = 0; k < order; ++k) m[place[k]][place[k]] = 1.0;
  for (int a = 0; a < correlated; ++a) {
    for (int b = 0; b < correlated; ++b) m[place[independent + a]][place[independent + b]] = block[a][b];
  }
  return m;
}

// I - J/N: the covariance of N deviations from their own mean. Exactly
// singular (every row sums to exactly zero: the entries are binary fractions
// for N a power of 2), yet every minor is regular with all cofactors 1/N, so
// the reference engine sweeps it through with every p close to -1.
inline TReal2DArray DeviationsFromMean(int order) {
  TReal2DArray m(order, std::vector<double>(order, -1.0 / order));
  for (int k = 0; k < order; ++k) m[k][k] = 1.0 - 1.0 / order;
  return m;
}

// `order - 1` items and their sum: a correlation matrix of rank order - 1
// in exact arithmetic (its stored rounding is nearly singular), whose every
// partial correlation is +-1 but for rounding, while its minors are regular.
inline TReal2DArray ItemsAndTotal(int order, std::uint64_t seed) {
  TReal2DArray data = RandomData(4 * order, order, seed);
  for (auto& row : data) {
    row[order - 1] = 0;
    for (int k = 0; k + 1 < order; ++k) row[order - 1] += row[k];
  }
  CentreColumns(data);
  return CorrelationOf(data);
}

// A random orthogonal basis (Gram-Schmidt on normal columns, twice) with
// eigenvalues from 1 down to 1 / condition, evenly spaced in logarithm,
// rescaled to a unit diagonal: condition numbers near `condition`.
inline TReal2DArray Conditioned(int order, double condition, std::uint64_t seed) {
  const TReal2DArray gauss = RandomData(order, order, seed);
  std::vector<std::vector<double>> q(order, std::vector<double>(order));  // q[k]: column k
  for (int k = 0; k < order; ++k) {
    for (int r = 0; r < order; ++r) q[k][r] = gauss[r][k];
    for (int pass = 0; pass < 2; ++pass) {
      for (int m = 0; m < k; ++m) {
        const double dot = std::inner_product(q[k].begin(), q[k].end(), q[m].begin(), 0.0);
        for (int r = 0; r < order; ++r) q[k][r] -= dot * q[m][r];
      }
    }
    const double norm = std::sqrt(std::inner_product(q[k].begin(), q[k].end(), q[k].begin(), 0.0));
    for (double& x : q[k]) x /= norm;
  }
  TReal2DArray m(order, std::vector<double>(order, 0.0));
  for (int k = 0; k < order; ++k) {
    const double eigenvalue = order == 1 ? 1.0 : std::pow(condition, -static_cast<double>(k) / (order - 1));
    for (int i = 0; i < order; ++i) {
      for (int j = 0; j < order; ++j) m[i][j] += q[k][i] * eigenvalue * q[k][j];
    }
  }
  std::vector<double> scale(order);
  for (int k = 0; k < order; ++k) scale[k] = 1 / std::sqrt(m[k][k]);
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < i; ++j) m[i][j] = m[j][i] = std::clamp(m[i][j] * scale[i] * scale[j], -1.0, 1.0);
    m[i][i] = 1.0;
  }
  return m;
}

inline TReal2DArray WithZeroRow(TReal2DArray m, int row) {
  for (double& x : m[row]) x = 0.0;
  return m;
}

inline TReal2DArray Scaled(TReal2DArray m, double factor) {
  for (auto& row : m) {
    for (double& x : row) x *= factor;
  }
  return m;
}

// D M D with D = diag(10^e_k), e_k uniform in [-spread, spread]: in exact
// arithmetic the same partial correlations, in floating point very
// different magnitudes side by side.
inline TReal2DArray MixedScales(TReal2DArray m, double spread, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<double> d(m.size());
  for (double& x : d) x = std::pow(10.0, std::round(Uniform(engine, -spread, spread)));
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = 0; j < m.size(); ++j) m[i][j] = d[i] * m[i][j] * d[j];
  }
  return m;
}

inline TReal2DArray TwoByTwo(double r) { return {{1.0, r}, {r, 1.0}}; }

// 3 x 3, unit diagonal, whose p(2, 1) is `target` up to the rounding of
// the construction: r21 = target * sqrt((1 - r20^2)(1 - r10^2)) + r20 r10.
inline TReal2DArray PartialNear(double target, double r10, double r20) {
  const double r21 = target * std::sqrt((1 - r20 * r20) * (1 - r10 * r10)) + r20 * r10;
  return {{1.0, r10, r20}, {r10, 1.0, r21}, {r20, r21, 1.0}};
}

// "family order N seed S", to name a generated matrix.
inline std::string Label(const char* family, int order, std::uint64_t seed) {
  return std::string(family) + " order " + std::to_string(order) + " seed " + std::to_string(seed);
}

// The matrix with every entry to 17 significant digits, to make a fixture of.
inline std::string MatrixText(const TReal2DArray& m) {
  std::string text;
  char number[32];
  for (const auto& row : m) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::snprintf(number, sizeof number, "%s%.17g", c == 0 ? "" : " ", row[c]);
      text += number;
    }
    text += '\n';
  }
  return text;
}

}  // namespace qalt::testing
