#include "stats/diagnosis/dependence.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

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

// Steps whose products are subtracted from the remainder's off-diagonal
// entries together: one load and store of an entry for all of them.
constexpr std::size_t kDelayedSteps = 4;

// Subtracts the products of the factor's columns from `first` on from the
// off-diagonal remainder of the remaining variables, each entry's in the
// order of the steps, as one step after another would.
void SubtractDelayedColumns(PivotedFactor& f, const std::vector<std::size_t>& remaining, std::size_t first) {
  const auto size = static_cast<std::size_t>(f.order);
  const std::size_t count = f.columns.size() - first;
  for (std::size_t a = 1; a < remaining.size(); ++a) {
    const std::size_t i = remaining[a];
    Extended* row = &f.rest[i * size];
    if (count == kDelayedSteps) {
      const Extended* c0 = f.columns[first].data();
      const Extended* c1 = f.columns[first + 1].data();
      const Extended* c2 = f.columns[first + 2].data();
      const Extended* c3 = f.columns[first + 3].data();
      const Extended i0 = c0[i], i1 = c1[i], i2 = c2[i], i3 = c3[i];
      for (std::size_t b = 0; b < a; ++b) {
        const std::size_t j = remaining[b];
        Extended x = row[j];
        x -= i0 * c0[j];
        x -= i1 * c1[j];
        x -= i2 * c2[j];
        x -= i3 * c3[j];
        row[j] = x;
      }
      continue;
    }
    for (std::size_t t = first; t < f.columns.size(); ++t) {
      const Extended* c = f.columns[t].data();
      for (std::size_t b = 0; b < a; ++b) row[remaining[b]] -= c[i] * c[remaining[b]];
    }
  }
}

// Cholesky with diagonal pivoting: each step takes the remaining variable
// with the largest residual variance and stops when none is above the
// tolerance, so the pivots are a well-conditioned independent set and the
// number of pivots is the numerical rank of a semidefinite matrix. Only the
// lower triangle of the remaining variables is updated: the remainder of a
// symmetric matrix stays symmetric bit for bit (each entry and its mirror
// take the same products in the same order), and no pivoted row is read
// again. The diagonal, which chooses the pivots, is updated at every step;
// the other entries every kDelayedSteps steps, the pivot's column brought up
// to date when it is taken. Each entry thus sees the same subtractions in the
// same order as with every entry updated at every step.
PivotedFactor FactoriseWithPivoting(const ExtendedMatrix& s, Extended tolerance) {
  const int n = static_cast<int>(s.size());
  const auto size = static_cast<std::size_t>(n);
  PivotedFactor f;
  f.order = n;
  f.pivoted.assign(size, false);
  f.rest.resize(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j <= i; ++j) f.rest[i * size + j] = s[i][j];
  }
  std::vector<std::size_t> remaining(size);
  for (std::size_t k = 0; k < size; ++k) remaining[k] = k;
  std::size_t delayed = 0;  // the first column not yet subtracted off the diagonal
  const auto diagonal = [&](std::size_t k) -> Extended& { return f.rest[k * size + k]; };
  for (int step = 0; step < n; ++step) {
    std::size_t best = remaining[0];
    for (const std::size_t k : remaining) {
      if (diagonal(k) > diagonal(best)) best = k;
    }
    if (!(diagonal(best) > tolerance)) break;
    const Extended root = std::sqrt(diagonal(best));
    std::vector<Extended> column(size, 0);
    for (const std::size_t i : remaining) {
      Extended entry = f.Rest(static_cast<int>(i), static_cast<int>(best));
      if (i != best) {
        for (std::size_t t = delayed; t < f.columns.size(); ++t)
          entry -= f.columns[t][i] * f.columns[t][best];
      }
      column[i] = entry / root;
    }
    f.pivoted[best] = true;
    remaining.erase(std::find(remaining.begin(), remaining.end(), best));
    for (const std::size_t k : remaining) diagonal(k) -= column[k] * column[k];
    f.pivots.push_back(static_cast<int>(best));
    f.columns.push_back(std::move(column));
    if (f.columns.size() - delayed == kDelayedSteps) {
      SubtractDelayedColumns(f, remaining, delayed);
      delayed = f.columns.size();
    }
  }
  SubtractDelayedColumns(f, remaining, delayed);
  return f;
}

// Whether variable k's column of the remainder is zero within tolerance:
// then s times the null vector that FactorNullVector builds vanishes.
bool RemainderColumnIsZero(const PivotedFactor& f, int k, Extended tolerance) {
  for (int i = 0; i < f.order; ++i) {
    if (!f.pivoted[i] && std::fabs(f.Rest(i, k)) > tolerance) return false;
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
  std::vector<Extended> v(f.order, 0);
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

PivotedFactor FactoriseWithPivoting(const ExtendedMatrix& s) {
  return FactoriseWithPivoting(s, RankTolerance(static_cast<int>(s.size())));
}

std::vector<Dependency> FindDependencies(const PivotedFactor& f) {
  const Extended tolerance = RankTolerance(f.order);
  std::vector<std::vector<Extended>> vectors;
  std::vector<Dependency> dependencies;
  for (int k = 0; k < f.order; ++k) {
    if (f.pivoted[k] || !RemainderColumnIsZero(f, k, tolerance)) continue;
    std::vector<Extended> v = FactorNullVector(f, k);
    DropNoise(v);
    Reduce(v, vectors);
    dependencies.push_back(AsDependency(v));
    vectors.push_back(std::move(v));
  }
  return dependencies;
}

std::vector<Dependency> FindDependencies(const ExtendedMatrix& s) {
  return FindDependencies(FactoriseWithPivoting(s));
}

// With r pivots the factorisation gives S + dS = L L^T + R', where R' is
// the remainder R on the variables not pivoted and 0 elsewhere, and |dS| <=
// g (|L| |L^T| + |R'|) entrywise with g = gamma_(2n + 8) in extended
// precision (each entry's chain of products and subtractions, the square
// root, the division by it and the product of a column with its own pivot's
// entry; any order of the variables).
//  1. By Cauchy-Schwarz (|L| |L^T|)_ij <= |l_i| |l_j| for the rows l_i of L,
//     so ||dS||_2 <= g (sum |l_i|^2 + ||R||_F) = e.
//  2. L L^T is positive semidefinite: lambda_min(S + dS) >= min(0,
//     lambda_min(R)) >= -||R||_F.
//  3. The Schur complement of the pivots' block in L L^T + R' is R, whose
//     diagonal entries bound lambda_min(S + dS) from above when it is
//     positive (the vector that is e_k on the variables not pivoted and
//     solves the pivots' block gives the Rayleigh quotient R_kk / |x|^2);
//     with no remainder the last pivot's variance is such an entry.
//  4. lambda_min(S) is within e of lambda_min(S + dS). The sums that e is
//     computed from round by far less than the 1e-9 it is widened by, and
//     products that underflow add at most the smallest subnormal each.
EigenvalueBounds SmallestEigenvalueBounds(const PivotedFactor& f) {
  constexpr Extended u = std::numeric_limits<Extended>::epsilon() / 2;
  const Extended g = (2 * static_cast<Extended>(f.order) + 8) * u;
  Extended rowsSquared = 0;
  for (const std::vector<Extended>& column : f.columns) {
    for (const Extended x : column) rowsSquared += x * x;
  }
  Extended restSquared = 0;
  Extended smallestDiagonal = std::numeric_limits<Extended>::infinity();
  for (int i = 0; i < f.order; ++i) {
    if (f.pivoted[i]) continue;
    smallestDiagonal = std::min(smallestDiagonal, f.Rest(i, i));
    for (int j = 0; j < f.order; ++j) {
      if (!f.pivoted[j]) restSquared += f.Rest(i, j) * f.Rest(i, j);
    }
  }
  if (f.pivots.size() == static_cast<std::size_t>(f.order) && !f.columns.empty()) {
    const std::vector<Extended>& last = f.columns.back();
    smallestDiagonal = last[f.pivots.back()] * last[f.pivots.back()];
  }
  const Extended restNorm = std::sqrt(restSquared) * (1 + 4 * u);
  const Extended underflow =
      Extended(f.order + 4) * (f.order + 4) * std::numeric_limits<Extended>::denorm_min();
  const Extended error = g / (1 - g) * (rowsSquared + restNorm) * (1 + 1e-9L) + underflow;
  return {-restNorm - error, std::max<Extended>(0, smallestDiagonal) + error};
}

}  // namespace qalt
