#include "stats/dependence.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qalt {

namespace {

// |1 - r^2| below this is a correlation of +-1 within the rounding of a
// computed correlation to a double, whatever the order.
constexpr Extended kPerfectTolerance = 16 * DBL_EPSILON;
// Weights of a null vector smaller than this share of the largest are
// rounding noise: no variable of a real dependency weighs so little.
constexpr Extended kWeightTolerance = 1e-8L;
// Weights this close to the largest count as equally large.
constexpr Extended kTieTolerance = 1e-12L;
// Reductions tried per dependency before it is taken as it is.
constexpr int kReductionRounds = 8;

bool SameRowsAndColumns(const TReal2DArray& m, int i, int j) {
  const int n = static_cast<int>(m.size());
  if (m[i][i] != m[j][j] || m[i][j] != m[i][i] || m[j][i] != m[i][i]) return false;
  for (int k = 0; k < n; ++k) {
    if (m[i][k] != m[j][k] || m[k][i] != m[k][j]) return false;
  }
  return true;
}

// The pivoted factor of s: the pivots in the order taken, the factor's
// columns (one per pivot, a value for every variable) and what is left of s
// after them.
struct PivotedFactor {
  std::vector<int> pivots;
  std::vector<std::vector<Extended>> columns;
  ExtendedMatrix rest;
  std::vector<bool> pivoted;
};

// Cholesky with diagonal pivoting: each step takes the remaining variable
// with the largest residual variance and stops when none is above the
// tolerance, so the pivots are a well-conditioned independent set and the
// number of pivots is the numerical rank of a semidefinite matrix.
PivotedFactor FactoriseWithPivoting(const ExtendedMatrix& s, Extended tolerance) {
  const int n = static_cast<int>(s.size());
  PivotedFactor f{{}, {}, s, std::vector<bool>(n, false)};
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int k = 0; k < n; ++k) {
      if (!f.pivoted[k] && (best < 0 || f.rest[k][k] > f.rest[best][best])) best = k;
    }
    if (!(f.rest[best][best] > tolerance)) break;
    const Extended root = std::sqrt(f.rest[best][best]);
    std::vector<Extended> column(n, 0);
    for (int i = 0; i < n; ++i) column[i] = f.pivoted[i] ? 0 : f.rest[i][best] / root;
    f.pivoted[best] = true;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) f.rest[i][j] -= column[i] * column[j];
    }
    f.pivots.push_back(best);
    f.columns.push_back(std::move(column));
  }
  return f;
}

// Whether variable k's column of the remainder is zero within tolerance:
// then s times the null vector that FactorNullVector builds vanishes.
bool RemainderColumnIsZero(const PivotedFactor& f, int k, Extended tolerance) {
  for (std::size_t i = 0; i < f.rest.size(); ++i) {
    if (!f.pivoted[i] && std::fabs(f.rest[i][k]) > tolerance) return false;
  }
  return true;
}

// e_k - sum of w_t e_(pivot t), where w solves s_PP w = s_Pk through the
// factor: L_P^T w = (row k of L).
std::vector<Extended> FactorNullVector(const PivotedFactor& f, int k) {
  const int rank = static_cast<int>(f.pivots.size());
  std::vector<Extended> w(rank, 0);
  for (int t = rank - 1; t >= 0; --t) {
    Extended sum = f.columns[t][k];
    for (int u = t + 1; u < rank; ++u) sum -= f.columns[t][f.pivots[u]] * w[u];
    w[t] = sum / f.columns[t][f.pivots[t]];
  }
  std::vector<Extended> v(f.rest.size(), 0);
  v[k] = 1;
  for (int t = 0; t < rank; ++t) v[f.pivots[t]] = -w[t];
  return v;
}

Extended LargestMagnitude(const std::vector<Extended>& v) {
  Extended largest = 0;
  for (const Extended x : v) largest = std::max(largest, std::fabs(x));
  return largest;
}

void DropNoise(std::vector<Extended>& v) {
  const Extended floor = kWeightTolerance * LargestMagnitude(v);
  for (Extended& x : v) {
    if (std::fabs(x) <= floor) x = 0;
  }
}

int SupportSize(const std::vector<Extended>& v) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [](Extended x) { return x != 0; }));
}

// v - c u with c chosen to cancel v's entry at the first variable both use;
// empty when they share none.
std::vector<Extended> Cancelled(const std::vector<Extended>& v, const std::vector<Extended>& u) {
  for (std::size_t a = 0; a < v.size(); ++a) {
    if (v[a] == 0 || u[a] == 0) continue;
    const Extended c = v[a] / u[a];
    std::vector<Extended> result(v.size());
    for (std::size_t b = 0; b < v.size(); ++b) result[b] = v[b] - c * u[b];
    result[a] = 0;
    DropNoise(result);
    return result;
  }
  return {};
}

// The earlier null vectors are null vectors too: subtracting a multiple of
// one that cancels an entry often leaves fewer variables (a duplicate of a
// variable that is itself a combination: x5 = x4 rather than x5 = x1 + x2 +
// x3). Greedy, so small rather than provably smallest.
void Reduce(std::vector<Extended>& v, const std::vector<std::vector<Extended>>& earlier) {
  for (int round = 0; round < kReductionRounds; ++round) {
    bool smaller = false;
    for (const std::vector<Extended>& u : earlier) {
      std::vector<Extended> candidate = Cancelled(v, u);
      if (!candidate.empty() && SupportSize(candidate) > 0 && SupportSize(candidate) < SupportSize(v)) {
        v = std::move(candidate);
        smaller = true;
      }
    }
    if (!smaller) return;
  }
}

// The largest weight becomes the dependent variable's 1 (the last of equal
// ones, so that a later variable is said to repeat an earlier one).
Dependency AsDependency(const std::vector<Extended>& v) {
  const Extended largest = LargestMagnitude(v);
  int dependent = 0;
  for (int k = 0; k < static_cast<int>(v.size()); ++k) {
    if (std::fabs(v[k]) >= largest * (1 - kTieTolerance)) dependent = k;
  }
  Dependency d{dependent, {}};
  for (int k = 0; k < static_cast<int>(v.size()); ++k) {
    if (k != dependent && v[k] != 0) d.terms.push_back({k, -v[k] / v[dependent]});
  }
  return d;
}

}  // namespace

Extended RankTolerance(int n) { return 4 * std::max(n, 4) * static_cast<Extended>(DBL_EPSILON); }

std::vector<PerfectPair> FindPerfectPairs(const TReal2DArray& stored, const ExtendedMatrix& s) {
  std::vector<PerfectPair> pairs;
  const int n = static_cast<int>(s.size());
  for (int i = 0; i < n; ++i) {
    if (!(s[i][i] > 0)) continue;
    for (int j = i + 1; j < n; ++j) {
      if (!(s[j][j] > 0)) continue;
      const Extended scale = s[i][i] * s[j][j];
      if (std::fabs(scale - s[i][j] * s[i][j]) <= kPerfectTolerance * scale) {
        pairs.push_back({i, j, stored[j][i], SameRowsAndColumns(stored, i, j)});
      }
    }
  }
  return pairs;
}

std::vector<Dependency> FindDependencies(const ExtendedMatrix& s) {
  const int n = static_cast<int>(s.size());
  const Extended tolerance = RankTolerance(n);
  const PivotedFactor f = FactoriseWithPivoting(s, tolerance);
  std::vector<std::vector<Extended>> vectors;
  std::vector<Dependency> dependencies;
  for (int k = 0; k < n; ++k) {
    if (f.pivoted[k] || !RemainderColumnIsZero(f, k, tolerance)) continue;
    std::vector<Extended> v = FactorNullVector(f, k);
    DropNoise(v);
    Reduce(v, vectors);
    dependencies.push_back(AsDependency(v));
    vectors.push_back(std::move(v));
  }
  return dependencies;
}

}  // namespace qalt
