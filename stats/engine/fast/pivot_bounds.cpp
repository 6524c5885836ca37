// The safety of the reference's eliminations, in the notation of
// fast_engine.cpp:
//
// 5. The reference's eliminations. ALGLIB multiplies the column below each
//    pivot but the last by the pivot's reciprocal, which overflows for a
//    pivot of the scaled minor B' = v B (v = 1 / max|B|, entries at most 1)
//    below 2^-1024; the multipliers are at most 1 in magnitude, the other
//    entries at most g (point 2's growth assumption, taken for every
//    intermediate entry), the pivots scaled back at most g mu, so a small
//    pivot is the only way an elimination can fail. Up to any step k the computed
//    factors are exact for v (B + Delta), |Delta| <= beta as in point 2, so
//    the active submatrix S_k is the exact Schur complement of v P (B + Delta)
//    and S_k^-1 a block of (B + Delta)^-1 P^T / v. The pivot is the largest
//    entry of S_k's first column, hence at least
//       v / (sqrt(n) ||(B + Delta)^-1||_2) >= 1 / (mu sqrt(n) ||(B + Delta)^-1||_2).
//    With M' = M + Delta (zero on the removed row a and column b) and
//    X' = M'^-1, the minor's inverse is X' without row b and column a, less
//    X'[:, a] X'[b, :] / X'[b][a] on those rows and columns (the inverse of a
//    submatrix by Schur's complement), so
//       ||(B + Delta)^-1|| <= ||X'|| + ||X' e_a|| ||e_b^T X'|| / |X'[b][a]|
//    with ||X'|| <= ||X|| / (1 - kappa2), the same for a row or a column, and
//    |X'[b][a]| = |C(M')[a][b] / D| / |det(I + K)| >= (|X^[b][a]| - E(a, b)) / e^c,
//    e^c the bound on |det(I + K)| of point 2 (c = min(s, tau + rho)).
//    A cofactor is relied on only where this puts every pivot at 2^-1022 or
//    above (SafeEliminations::Safe; it asks first whether the largest column
//    and row norms pass together, which settles most pairs with one
//    comparison in double). Where X^[b][a] is not certainly apart
//    from zero the bound says nothing: a singular minor's pivots are rounding
//    residues, which the fuzzer drove below 2^-1024 with entries near 1e-153.
//    Exact zeros are covered by structure instead. A variable t standing
//    apart (its row and column zero but for M[t][t] >= 2^-1021 mu) keeps its
//    row and column through any elimination: its column offers row t as the
//    only pivot (at least 2^-1022 once scaled), with multipliers 0, and every
//    other row keeps its zero there. Let A be the other variables, and a != b
//    with a or b apart. A column left without its row (column a, or column t
//    once row t is gone) takes a zero pivot, which ALGLIB does not invert,
//    and with it whichever row stands in its place, untouched. If that is
//    the row of another variable apart, its column fares the same later; if
//    it is a row R of A, A is left with fewer rows than columns (unless b is
//    in A, which gave A a row to spare) and its last column meets a zero
//    pivot. Counting rows of A against its columns, at most one such R is
//    taken, and every pivot of A is one of an elimination of A (before R is
//    taken), of A without R and its last column (a and b apart), of A
//    without R and column b (a apart, b in A), or of A without row a and its
//    last column (b apart). The minor of M lacking that row and column is
//    that matrix beside the diagonal of the variables apart, so the bound
//    above, where it holds, puts those pivots at 2^-1022 or above (ZeroSafe
//    asks it for every R in A); its first term ||X|| / (1 - kappa2) does the
//    same for A itself, whose inverse is a block of X'.
#include "stats/engine/fast/pivot_bounds.h"

#include <algorithm>
#include <cmath>

#include "stats/support/bound_arithmetic.h"

namespace qalt::fast {
namespace {

// Variables whose row and column are zero but for the diagonal entry, large
// enough that its scaled value is a pivot ALGLIB can invert.
// Each scan stops at the first nonzero beside the diagonal, and a column is
// scanned only when its row is clear: a dense matrix costs a few entries
// per variable.
std::vector<bool> StandingApart(const TReal2DArray& m, int order, double largestEntry) {
  const auto clear = [&](int k, auto entry) {
    for (int l = 0; l < order; ++l) {
      if (l != k && entry(l) != 0) return false;
    }
    return true;
  };
  std::vector<bool> apart(order);
  for (int k = 0; k < order; ++k) {
    apart[k] = std::fabs(m[k][k]) >= 0x1p-1021 * largestEntry && clear(k, [&](int c) { return m[k][c]; }) &&
               clear(k, [&](int r) { return m[r][k]; });
  }
  return apart;
}

}  // namespace

SafeEliminations::SafeEliminations(const TReal2DArray& m, const Inverse& inverse, const ReferenceModel& model,
                                   double largestEntry)
    : inverse_(inverse),
      model_(model),
      bound_(model.MinorInverse()),
      room_((0x1p1022L * (1 - kUnit) / (largestEntry * std::sqrt(inverse.n - 1.0L)) - bound_.whole) /
            kBoundSlack),
      apart_(StandingApart(m, inverse.n, largestEntry)),
      withoutLast_(inverse.n),
      everyRowWithout_(inverse.n) {
  const int order = inverse.n;
  if (room_ > 0) {
    const Extended largest = *std::max_element(bound_.column.begin(), bound_.column.end()) *
                             *std::max_element(bound_.row.begin(), bound_.row.end());
    const Extended enough = std::max(largest / room_ * (1 + 0x1p-40L), 0x1p-1000L);
    if (enough < 0x1p1000L) enoughApart_ = static_cast<double>(enough * (1 + 0x1p-50L));
  }
  std::vector<int> rest;
  for (int k = 0; k < order; ++k) {
    if (!apart_[k]) rest.push_back(k);
  }
  if (rest.size() == static_cast<std::size_t>(order)) return;  // no exact zeros of this kind
  for (const int c : rest) {
    everyRowWithout_[c] = std::all_of(rest.begin(), rest.end(), [&](int r) { return SafeMinor(r, c); });
  }
  for (const int r : rest) {
    withoutLast_[r] = SafeMinor(r, rest.back());
    everyRowWithoutLast_ = everyRowWithoutLast_ && withoutLast_[r];
  }
}

}  // namespace qalt::fast
