#pragma once
// Matrices whose defects the diagnosis must name: a variable entered twice,
// items beside their sum, an indefinite matrix, and a published
// ill-conditioned one.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/types.h"

namespace qalt::testing {

// Variable 4 is variable 2 entered again.
inline const TReal2DArray kDuplicatedVariable = {
    {1, 0.5, 0.3, 0.5}, {0.5, 1, 0.2, 1}, {0.3, 0.2, 1, 0.2}, {0.5, 1, 0.2, 1}};

// Four uncorrelated items of equal variance and their sum: each item
// correlates 1 / sqrt(4) = 0.5 with the sum, exactly, so z5 = 0.5 (z1 + z2 +
// z3 + z4) and the matrix is singular in binary as well.
inline const TReal2DArray kItemsAndSum = {
    {1, 0, 0, 0, 0.5}, {0, 1, 0, 0, 0.5}, {0, 0, 1, 0, 0.5}, {0, 0, 0, 1, 0.5}, {0.5, 0.5, 0.5, 0.5, 1}};

// Three items and their sum with correlations 1 / sqrt(3), rounded to
// doubles: singular only within rounding.
inline TReal2DArray RoundedItemsAndSum() {
  const double r = 1 / std::sqrt(3.0);
  return {{1, 0, 0, r}, {0, 1, 0, r}, {0, 0, 1, r}, {r, r, r, 1}};
}

// Equal correlations rho = -0.6 among three variables: eigenvalues 1 + 2 rho
// = -0.2 and 1 - rho = 1.6 (twice), every 2 x 2 block positive definite, and
// every partial correlation (rho - rho^2) / (1 - rho^2) = -1.5.
inline const TReal2DArray kIndefinite3 = {{1, -0.6, -0.6}, {-0.6, 1, -0.6}, {-0.6, -0.6, 1}};

// Longley (1967), "An appraisal of least squares programs for the
// electronic computer from the point of view of the user", Journal of the
// American Statistical Association 62, 819-841: the US macroeconomic series
// 1947-1962 (GNP deflator, GNP, unemployed, armed forces, population, year,
// employed), a standard test of numerical accuracy. Typed in from the
// published table.
inline const std::vector<std::string> kLongleyNames = {"GNP.deflator", "GNP",  "Unemployed", "Armed.Forces",
                                                       "Population",   "Year", "Employed"};
inline const double kLongleyData[16][7] = {
    {83.0, 234.289, 235.6, 159.0, 107.608, 1947, 60.323},
    {88.5, 259.426, 232.5, 145.6, 108.632, 1948, 61.122},
    {88.2, 258.054, 368.2, 161.6, 109.773, 1949, 60.171},
    {89.5, 284.599, 335.1, 165.0, 110.929, 1950, 61.187},
    {96.2, 328.975, 209.9, 309.9, 112.075, 1951, 63.221},
    {98.1, 346.999, 193.2, 359.4, 113.270, 1952, 63.639},
    {99.0, 365.385, 187.0, 354.7, 115.094, 1953, 64.989},
    {100.0, 363.112, 357.8, 335.0, 116.219, 1954, 63.761},
    {101.2, 397.469, 290.4, 304.8, 117.388, 1955, 66.019},
    {104.6, 419.180, 282.2, 285.7, 118.734, 1956, 67.857},
    {108.4, 442.769, 293.6, 279.8, 120.445, 1957, 68.169},
    {110.8, 444.546, 468.1, 263.7, 121.950, 1958, 66.513},
    {112.6, 482.704, 381.3, 255.2, 123.366, 1959, 68.655},
    {114.2, 502.601, 393.1, 251.4, 125.368, 1960, 69.564},
    {115.7, 518.173, 480.6, 257.2, 127.852, 1961, 69.331},
    {116.9, 554.894, 400.7, 282.7, 130.081, 1962, 70.551},
};

// Their correlation matrix, from centred sums in extended precision.
inline TReal2DArray LongleyCorrelations() {
  constexpr int kCases = 16;
  constexpr int kVariables = 7;
  long double mean[kVariables] = {};
  for (const auto& row : kLongleyData) {
    for (int k = 0; k < kVariables; ++k) mean[k] += row[k] / static_cast<long double>(kCases);
  }
  long double cross[kVariables][kVariables] = {};
  for (const auto& row : kLongleyData) {
    for (int a = 0; a < kVariables; ++a) {
      for (int b = 0; b < kVariables; ++b) cross[a][b] += (row[a] - mean[a]) * (row[b] - mean[b]);
    }
  }
  TReal2DArray r(kVariables, std::vector<double>(kVariables));
  for (int a = 0; a < kVariables; ++a) {
    for (int b = 0; b < kVariables; ++b) {
      r[a][b] = a == b ? 1 : static_cast<double>(cross[a][b] / std::sqrt(cross[a][a] * cross[b][b]));
    }
  }
  return r;
}

// Inputs the reader accepts that no correlation matrix is: the diagnosis
// must end on each, quickly, with a status that says how far it got.
struct HostileMatrix {
  std::string name;
  TReal2DArray rows;
  bool finite = true;  // whether every entry is a finite number
};

inline TReal2DArray Filled(int n, double value, double diagonal) {
  TReal2DArray rows(n, std::vector<double>(n, value));
  for (int k = 0; k < n; ++k) rows[k][k] = diagonal;
  return rows;
}

inline TReal2DArray WithEntry(TReal2DArray rows, int i, int j, double value) {
  rows[i][j] = value;
  return rows;
}

inline std::vector<HostileMatrix> HostileMatrices() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double subnormal = std::numeric_limits<double>::denorm_min();
  return {
      {"zeros", Filled(3, 0, 0)},
      {"zeros256", Filled(256, 0, 0)},
      {"identical256", Filled(256, 1, 1)},
      {"alternating256", Filled(256, -1, 1)},
      {"nan", WithEntry(Filled(3, 0.5, 1), 2, 0, nan), false},
      {"allNan", Filled(3, nan, nan), false},
      {"plusInf", WithEntry(Filled(3, 0.5, 1), 1, 0, inf), false},
      {"minusInf", WithEntry(Filled(3, 0.5, 1), 0, 2, -inf), false},
      {"subnormals", Filled(4, subnormal, subnormal)},
      {"subnormalOffDiagonal", Filled(4, subnormal, 1)},
      {"huge", Filled(3, 1e308, -1e308)},
      {"hugeAndTiny", WithEntry(Filled(3, 1e-300, 1), 1, 0, 1e300)},
      {"indefinite256", Filled(256, -0.5, 1)},
  };
}

}  // namespace qalt::testing
