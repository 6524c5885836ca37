// The planner: which pairs the inverse certifies, in the notation of
// fast_engine.cpp:
//
// 3. A pair. p = t / sqrt(c_j c_i) = -sign(D) * Cref(i,j)/D / sqrt(Cref(i,i)/D
//    * Cref(j,j)/D) up to three roundings, so intervals for the three
//    normalised cofactors give an interval for the reference's p around ours.
//    Signs of c_i and c_j certified apart from zero decide the square root;
//    where every value of the interval renders alike, ours is handed over.
//    An exact zero is never decided by these bounds: only structurally (a
//    minor with a zero row or column factorises to an exact zero pivot).
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/error.h"
#include "stats/bound_arithmetic.h"
#include "stats/fast_engine.h"
#include "stats/inverse_bound.h"
#include "stats/lu_inverse.h"
#include "stats/pivot_bounds.h"
#include "stats/reference_error_model.h"
#include "stats/sweep_order.h"

namespace qalt {
namespace fast {
namespace {

// Largest entry covered: then (g * mu)^n stays below 2^16000 for g <= 2^12,
// so no partial product of pivots leaves the extended range.
constexpr double kLargestEntry = 0x1p48;
// Smallest nonzero entry covered: ALGLIB's 1/max|B| stays finite.
constexpr double kSmallestEntry = 0x1p-1000;
// The reference's c_j * c_i must stay this far inside the extended range
// (log2) to be neither an overflow nor a subnormal.
constexpr double kProductLog2Limit = 16300;

// The largest magnitude, or nothing when an entry is outside what the
// argument covers (not finite, subnormal, or beyond kLargestEntry).
std::optional<double> LargestCoveredEntry(const TReal2DArray& m, int order) {
  double largest = 0;
  for (int r = 0; r < order; ++r) {
    for (int c = 0; c < order; ++c) {
      const double a = std::fabs(m[r][c]);
      if (!(a <= kLargestEntry) || (a != 0 && a < kSmallestEntry)) return std::nullopt;
      largest = std::max(largest, a);
    }
  }
  if (largest == 0) return std::nullopt;
  return largest;
}

// Exact zeros that need no bound: a minor with a zero row or column.
class StructuralZeros {
 public:
  StructuralZeros(const TReal2DArray& m, int order) : rowsOnlyAt_(order), colsOnlyAt_(order) {
    for (int r = 0; r < order; ++r) {
      int count = 0, where = -1;
      for (int c = 0; c < order; ++c) {
        if (m[r][c] != 0) ++count, where = c;
      }
      if (count == 1) rowsOnlyAt_[where].push_back(r);
    }
    for (int c = 0; c < order; ++c) {
      int count = 0, where = -1;
      for (int r = 0; r < order; ++r) {
        if (m[r][c] != 0) ++count, where = r;
      }
      if (count == 1) colsOnlyAt_[where].push_back(c);
    }
  }

  // The minor without row a and column b has a row or a column of zeros, so
  // any elimination meets an exactly zero pivot and C(a, b) is exactly zero.
  // (A wholly zero row or column makes M singular and never gets here.)
  bool CofactorIsZero(int a, int b) const {
    const auto other = [](const std::vector<int>& v, int except) {
      return std::any_of(v.begin(), v.end(), [&](int k) { return k != except; });
    };
    return other(rowsOnlyAt_[b], a) || other(colsOnlyAt_[a], b);
  }

 private:
  std::vector<std::vector<int>> rowsOnlyAt_;  // rows whose only nonzero is in column c
  std::vector<std::vector<int>> colsOnlyAt_;  // columns whose only nonzero is in row r
};

// The plan: what each pair will be.
class Planner {
 public:
  Planner(const Inverse& inverse, const InverseBound& bound, const ReferenceModel& model,
          const StructuralZeros& zeros, const SafeEliminations& safe)
      : inverse_(inverse), bound_(bound), model_(model), zeros_(zeros), safe_(safe) {
    diagonalRadius_.resize(inverse.n);
    log2Diagonal_.resize(inverse.n);
    safeDiagonal_.resize(inverse.n);
    for (int k = 0; k < inverse.n; ++k) {
      diagonalRadius_[k] = model.Radius(k, k);
      log2Diagonal_[k] = std::log2(std::fabs(inverse.At(k, k)));
      safeDiagonal_[k] = safe.Safe(k, k, diagonalRadius_[k]);
    }
  }

  FastPairPlan Plan(SweepPair pair) const;

 private:
  bool ProductInRange(int i, int j) const;

  const Inverse& inverse_;
  const InverseBound& bound_;
  const ReferenceModel& model_;
  const StructuralZeros& zeros_;
  const SafeEliminations& safe_;
  std::vector<double> diagonalRadius_;
  std::vector<double> log2Diagonal_;  // log2 |X^[k][k]|
  std::vector<bool> safeDiagonal_;    // C(k, k) is computed without overflow
};

// The reference's c_j * c_i = D^2 * (normalised product), neither overflowing
// nor subnormal. Each normalised cofactor is within a factor 2 of ours (its
// radius is at most half of it), hence the 2 in log2 either way.
bool Planner::ProductInRange(int i, int j) const {
  const double log2Product = log2Diagonal_[i] + log2Diagonal_[j];
  return 2 * bound_.log2AbsDetLow + log2Product - 2 > -kProductLog2Limit &&
         2 * bound_.log2AbsDetHigh + log2Product + 2 < kProductLog2Limit;
}

FastPairPlan Planner::Plan(SweepPair pair) const {
  const auto [i, j] = pair;
  const Extended ci = inverse_.At(i, i);
  const Extended cj = inverse_.At(j, j);
  const Extended ri = diagonalRadius_[i] / std::fabs(ci);
  const Extended rj = diagonalRadius_[j] / std::fabs(cj);
  FastPairPlan plan;
  if (!(ri <= 0.5 && rj <= 0.5) || !ProductInRange(i, j)) return plan;
  // The reference computes all three cofactors before anything else, so an
  // overflow in any of their eliminations would be its failure here.
  const Extended x = inverse_.At(j, i);
  const double dx = model_.Radius(i, j);
  const bool zero = zeros_.CofactorIsZero(i, j);
  if (!safeDiagonal_[i] || !safeDiagonal_[j] || !(zero ? safe_.ZeroSafe(i, j) : safe_.Safe(i, j, dx))) {
    return plan;
  }
  if ((ci < 0) != (cj < 0)) {
    plan.kind = FastPairKind::InvalidSquareRoot;
    return plan;
  }
  if (zero) {
    // Its sign is whatever the reference's elimination leaves; +0 is what it
    // leaves for an identity's pairs. Both render as 0.000.
    plan.kind = FastPairKind::ExactZero;
    plan.p = 0.0L;
    return plan;
  }
  // p = -sign(D) * x / sqrt(ci * cj), each of x, ci, cj known within its
  // radius; the reference's three roundings and ours add 3 + 3 units.
  const Extended q = std::sqrt(ci * cj);
  const Extended shrink = std::sqrt((1 - ri) * (1 - rj));
  const Extended p = (bound_.detSign < 0 ? x : -x) / q;
  const Extended radius =
      ((dx / shrink + std::fabs(x) * (1 / shrink - 1)) / q +
       3 * kUnitExt * (std::fabs(x) + dx) / (q * shrink) + 3 * kUnitExt * std::fabs(p) + 0x1p-16440L) *
      kBoundSlack;
  if (!RendersAlikeWithin(p, radius)) return plan;
  plan.kind = FastPairKind::FromInverse;
  plan.p = p;
  plan.radius = radius;
  return plan;
}

}  // namespace
}  // namespace fast

std::optional<std::vector<FastPairPlan>> PlanFastSweep(const MatrixStore& store, const CancelToken* cancel) {
  const int order = store.MatrixOrder;
  if (order < 2 || order > kMaxMatrixOrder || !HoldsSquareMatrix(store)) return std::nullopt;
  // Two variables: the reference's cofactors are the entries themselves,
  // exact and as cheap as anything here.
  if (order == 2) return std::vector<FastPairPlan>(1);
  const std::optional<double> largest = fast::LargestCoveredEntry(store.CorrMatrix, order);
  if (!largest) return std::nullopt;
  ThrowIfCancelled(cancel);
  std::optional<fast::Inverse> inverse = fast::FactoriseByLu(store.CorrMatrix, order);
  if (!inverse) return std::nullopt;
  ThrowIfCancelled(cancel);
  const std::optional<double> g = fast::GrowthAllowance(*inverse, *largest);
  if (!g) return std::nullopt;
  const double beta = fast::ReferenceBackwardError(order, *g, *largest);
  if (!fast::WorthInverting(*inverse, beta) || !fast::Invert(*inverse)) return std::nullopt;
  ThrowIfCancelled(cancel);
  const std::optional<fast::InverseBound> bound = fast::BoundInverse(*inverse);
  if (!bound) return std::nullopt;
  const std::optional<fast::ReferenceModel> model =
      fast::ReferenceModel::Make(*inverse, *bound, *g, beta, *largest);
  if (!model) return std::nullopt;
  const fast::StructuralZeros zeros(store.CorrMatrix, order);
  ThrowIfCancelled(cancel);
  const fast::SafeEliminations safe(store.CorrMatrix, *inverse, *model, *largest);
  const fast::Planner planner(*inverse, *bound, *model, zeros, safe);
  ThrowIfCancelled(cancel);

  std::vector<FastPairPlan> plans;
  for (const SweepPair pair : PairsInSweepOrder(order)) plans.push_back(planner.Plan(pair));
  return plans;
}

}  // namespace qalt
