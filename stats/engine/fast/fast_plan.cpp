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
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/error.h"
#include "stats/engine/fast/bordered_cofactors.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/fast/normalised_cofactors.h"
#include "stats/engine/fast/pivot_bounds.h"
#include "stats/engine/fast/reference_error_model.h"
#include "stats/engine/fast/renders_alike.h"
#include "stats/engine/fast/sweep_plan.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/inverse/whole_inverse.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/sweep_order.h"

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
    // Without a branch per entry: a NaN, an entry beyond the largest and a
    // nonzero one below the smallest each leave `covered` false.
    bool covered = true;
    double rowLargest = 0;
    const double* row = m[r].data();
    for (int c = 0; c < order; ++c) {
      const double a = std::fabs(row[c]);
      covered &= a <= kLargestEntry && (a >= kSmallestEntry || a == 0);
      rowLargest = a > rowLargest ? a : rowLargest;
    }
    if (!covered) return std::nullopt;
    largest = std::max(largest, rowLargest);
  }
  if (largest == 0) return std::nullopt;
  return largest;
}

// Exact zeros that need no bound: a minor with a zero row or column.
class StructuralZeros {
 public:
  // Each count stops at a second nonzero, so a dense matrix costs a few
  // entries per row and column.
  StructuralZeros(const TReal2DArray& m, int order) : rowsOnlyAt_(order), colsOnlyAt_(order) {
    for (int r = 0; r < order; ++r) {
      int count = 0, where = -1;
      for (int c = 0; c < order && count < 2; ++c) {
        if (m[r][c] != 0) ++count, where = c;
      }
      if (count == 1) rowsOnlyAt_[where].push_back(r);
    }
    for (int c = 0; c < order; ++c) {
      int count = 0, where = -1;
      for (int r = 0; r < order && count < 2; ++r) {
        if (m[r][c] != 0) ++count, where = r;
      }
      if (count == 1) colsOnlyAt_[where].push_back(c);
    }
    const auto empty = [](const std::vector<int>& v) { return v.empty(); };
    none_ = std::all_of(rowsOnlyAt_.begin(), rowsOnlyAt_.end(), empty) &&
            std::all_of(colsOnlyAt_.begin(), colsOnlyAt_.end(), empty);
  }

  // No row or column has a single nonzero: no cofactor is zero this way.
  bool None() const { return none_; }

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
  bool none_ = true;
};

// The cofactors normalised by D, from the whole inverse (points 1, 2, 5).
class WholeInverseCofactors final : public NormalisedCofactors {
 public:
  WholeInverseCofactors(const Inverse& inverse, const InverseBound& bound, const ReferenceModel& model,
                        const StructuralZeros& zeros, const SafeEliminations& safe)
      : inverse_(inverse), model_(model), zeros_(zeros), safe_(safe), radii_(inverse.n) {
    detSign = bound.detSign;
    log2AbsDetLow = bound.log2AbsDetLow;
    log2AbsDetHigh = bound.log2AbsDetHigh;
  }

  CofactorEstimate Estimate(int a, int b) const override {
    const double radius = model_.Radius(a, b);
    return {inverse_.At(b, a), radius, safe_.Safe(a, b, radius)};
  }
  std::optional<double> TighterRadius(int a, int b) const override { return model_.TightRadius(a, b); }
  bool StructurallyZero(int a, int b) const override { return zeros_.CofactorIsZero(a, b); }
  bool ZeroSafe(int a, int b) const override { return safe_.ZeroSafe(a, b); }

  // Estimate and StructurallyZero along column a of X^, without a call per pair.
  void EstimateRow(int a, CofactorEstimate* estimates, bool* zeros) const override {
    const double* column = inverse_.Column(a);  // X^[b][a]
    model_.RadiusRow(a, a, radii_.data());
    for (int b = 0; b < a; ++b) estimates[b] = {column[b], radii_[b], safe_.Safe(a, b, radii_[b])};
    for (int b = 0; b < a; ++b) zeros[b] = !zeros_.None() && zeros_.CofactorIsZero(a, b);
  }

 private:
  const Inverse& inverse_;
  const ReferenceModel& model_;
  const StructuralZeros& zeros_;
  const SafeEliminations& safe_;
  mutable std::vector<double> radii_;  // EstimateRow's, one row at a time
};

// The plan: what each pair will be.
class Planner {
 public:
  explicit Planner(const NormalisedCofactors& cofactors, int order)
      : cofactors_(cofactors), diagonal_(order) {
    for (int k = 0; k < order; ++k) {
      const CofactorEstimate e = cofactors.Estimate(k, k);
      diagonal_[k] = MakeDiagonal(e.value, e.radius, e.safe);
    }
  }

  // Every pair of row i is left to the reference method.
  bool RowLeftOver(int i) const { return !diagonal_[i].usable; }
  // Appends pair (i, j)'s plan from its estimate and whether it is
  // structurally zero.
  void Plan(int i, int j, const CofactorEstimate& e, bool zero, SweepPlan& plans) const;

 private:
  // What every pair of variable k needs of C(k, k).
  struct Diagonal {
    double value = 0;           // ours, C(k, k) / delta
    double radius = 0;          // its radius
    double log2 = 0;            // log2 |value|
    Extended relative;          // the radius over |value|
    double relativeDouble = 0;  // relative rounded to double
    bool usable = false;        // relative <= 1/2 and C(k, k) is computed without overflow
    double scale = 0;           // 1 / sqrt |value|, within 2 units
    double stretch = 0;         // 1 / (1 - relative), within 2 units
  };
  // p and a radius around it that covers the reference's p.
  struct Candidate {
    Extended p = 0;
    Extended radius = 0;
  };

  static Diagonal MakeDiagonal(double value, double radius, bool safe);
  bool ProductInRange(int i, int j) const;
  void PlanOpen(int i, int j, double x, double dx, SweepPlan& plans) const;
  static bool Certify(SweepPlan& plans, const Candidate& c);
  Candidate Bound(const Diagonal& di, const Diagonal& dj, double x, double dx) const;
  bool BoundInDouble(const Diagonal& di, const Diagonal& dj, double x, double dx, double& p,
                     double& radius) const;
  Candidate BoundInExtended(const Diagonal& di, const Diagonal& dj, double x, double dx) const;
  bool CertifyTighter(SweepPlan& plans, int i, int j, double x, double dx, const Candidate& first) const;
  const std::vector<Diagonal>& TightDiagonals() const;

  const NormalisedCofactors& cofactors_;
  std::vector<Diagonal> diagonal_;
  // The same with the tighter radii, worked out once a pair needs them (the
  // diagonal of every variable at once); empty when there are none tighter.
  mutable std::once_flag tightOnce_;
  mutable std::vector<Diagonal> tight_;
};

Planner::Diagonal Planner::MakeDiagonal(double value, double radius, bool safe) {
  Diagonal d;
  d.value = value;
  d.radius = radius;
  d.log2 = std::log2(std::fabs(value));
  d.relative = static_cast<Extended>(radius) / std::fabs(static_cast<Extended>(value));
  d.relativeDouble = static_cast<double>(d.relative);
  d.usable = d.relative <= 0.5 && safe;
  d.scale = 1 / std::sqrt(std::fabs(value));
  d.stretch = 1 / (1 - static_cast<double>(d.relative));
  return d;
}

// The reference's c_j * c_i = delta^2 * (normalised product), neither overflowing
// nor subnormal. Each normalised cofactor is within a factor 2 of ours (its
// radius is at most half of it), hence the 2 in log2 either way.
bool Planner::ProductInRange(int i, int j) const {
  const double log2Product = diagonal_[i].log2 + diagonal_[j].log2;
  return 2 * cofactors_.log2AbsDetLow + log2Product - 2 > -kProductLog2Limit &&
         2 * cofactors_.log2AbsDetHigh + log2Product + 2 < kProductLog2Limit;
}

void Planner::Plan(int i, int j, const CofactorEstimate& e, bool zero, SweepPlan& plans) const {
  if (!diagonal_[i].usable || !diagonal_[j].usable || !ProductInRange(i, j)) {
    return plans.AddReference(ReferenceReason::UncertainCofactors);
  }
  // The reference computes all three cofactors before anything else, so an
  // overflow in any of their eliminations would be its failure here.
  const double x = e.value;
  const double dx = e.radius;
  if (!(zero ? cofactors_.ZeroSafe(i, j) : e.safe))
    return plans.AddReference(ReferenceReason::PossibleOverflow);
  if ((diagonal_[i].value < 0) != (diagonal_[j].value < 0)) return plans.Add(FastPairKind::InvalidSquareRoot);
  // Its sign is whatever the reference's elimination leaves; +0 is what it
  // leaves for an identity's pairs. Both render as 0.000.
  if (zero) return plans.Add(FastPairKind::ExactZero);
  // Judged in double first, as nearly every pair is (RendersAlikeWithin
  // begins with the same judgement).
  double p, radius;
  if (BoundInDouble(diagonal_[i], diagonal_[j], x, dx, p, radius) && RendersAlikeInDouble(p, radius)) {
    return plans.AddCertified(p, radius);
  }
  PlanOpen(i, j, x, dx, plans);
}

// The pairs that the judgement in double leaves open: in extended, then
// with the tighter radii.
void Planner::PlanOpen(int i, int j, double x, double dx, SweepPlan& plans) const {
  const Candidate first = Bound(diagonal_[i], diagonal_[j], x, dx);
  if (!Certify(plans, first) && !CertifyTighter(plans, i, j, x, dx, first))
    plans.AddReference(ReferenceReason::NearBoundary);
}

// Appends the pair as certified where every value within c's radius renders
// alike; false, and nothing appended, where not.
bool Planner::Certify(SweepPlan& plans, const Candidate& c) {
  if (!RendersAlikeWithin(c.p, c.radius)) return false;
  plans.Add({FastPairKind::FromInverse, c.p, c.radius});
  return true;
}

// The share of its first radius below which the tighter radii seldom bring a
// pair: only those that would render alike within it are tried again, at a
// sweep over X^ each. (The summed first-order term is rarely below 0.6 of the
// other, and the pairs certified below 0.8 are few; a matter of cost only.)
constexpr double kTightestShare = 0.8;

// The same pair with the tighter radii of its three cofactors: each is a
// radius that covers the reference's value as Estimate's does, so the
// argument of point 3 holds with them as it stands. Where C(k, k)'s tighter
// radius leaves a larger relative one (never, but for its roundings), the
// first is kept. False, and nothing appended, where the pair stays open.
bool Planner::CertifyTighter(SweepPlan& plans, int i, int j, double x, double dx,
                             const Candidate& first) const {
  if (!RendersAlikeWithin(first.p, first.radius * kTightestShare)) return false;
  const std::vector<Diagonal>& tight = TightDiagonals();
  if (tight.empty()) return false;
  const std::optional<double> tighter = cofactors_.TighterRadius(i, j);
  if (!tighter) return false;
  return Certify(plans, Bound(tight[i], tight[j], x, std::min(dx, *tighter)));
}

const std::vector<Planner::Diagonal>& Planner::TightDiagonals() const {
  std::call_once(tightOnce_, [this] {
    std::vector<Diagonal> tight = diagonal_;
    for (std::size_t k = 0; k < tight.size(); ++k) {
      const int v = static_cast<int>(k);
      const std::optional<double> radius = cofactors_.TighterRadius(v, v);
      if (!radius) return;
      const Diagonal& d = diagonal_[k];
      if (*radius < d.radius) tight[k] = MakeDiagonal(d.value, *radius, d.usable);
    }
    tight_ = std::move(tight);
  });
  return tight_;
}

Planner::Candidate Planner::Bound(const Diagonal& di, const Diagonal& dj, double x, double dx) const {
  double p, radius;
  if (BoundInDouble(di, dj, x, dx, p, radius)) return {p, radius};
  return BoundInExtended(di, dj, x, dx);
}

// p = -sign(D) * x / sqrt(ci * cj), each of x, ci, cj known within its
// radius. With ri, rj the diagonal radii relative to |ci|, |cj| and r the
// larger, the root of the reference's product lies within a factor
// sqrt((1 - ri)(1 - rj)) >= 1 - r of ours, so its p is within
//   (dx / (1 - r) + |x| r / (1 - r)) / q
// of ours before roundings: the reference's three in extended, and ours.
// In double, for the values far inside its range (nearly always): p is x
// times two scales, each within 2 units, so within 6 units in all, and every
// term of the radius is a product of nonnegative values, whose few roundings
// the slack covers. False when the values leave that range.
inline bool Planner::BoundInDouble(const Diagonal& di, const Diagonal& dj, double x, double dx, double& p,
                                   double& radius) const {
  constexpr double kLow = 0x1p-400, kHigh = 0x1p400;
  const double ax = std::fabs(x);
  const auto inside = [&](double v) { return v >= kLow && v <= kHigh; };
  if (!inside(di.scale) || !inside(dj.scale) || !inside(ax) || !(dx <= kHigh)) return false;
  const double inverseRoot = di.scale * dj.scale;
  p = (cofactors_.detSign < 0 ? x : -x) * inverseRoot;
  const double stretch = std::max(di.stretch, dj.stretch);
  // The rounding to double keeps the order: this is the larger relative's.
  const double relative = std::max(di.relativeDouble, dj.relativeDouble);
  const double ap = std::fabs(p);
  radius = ((dx * stretch + ax * relative * stretch) * inverseRoot +
            3 * static_cast<double>(kUnitExt) * (ax + dx) * inverseRoot * stretch +
            (3 * static_cast<double>(kUnitExt) + 6 * kUnit) * ap + 0x1p-1000) *
           kBoundSlack;
  return true;
}

// The same in extended, for values near the ends of the double range.
Planner::Candidate Planner::BoundInExtended(const Diagonal& di, const Diagonal& dj, double x,
                                            double dx) const {
  const Extended ci = di.value;
  const Extended cj = dj.value;
  const Extended ri = di.relative;
  const Extended rj = dj.relative;
  const Extended q = std::sqrt(ci * cj);
  const Extended shrink = std::sqrt((1 - ri) * (1 - rj));
  const Extended p = (cofactors_.detSign < 0 ? x : -x) / q;
  const Extended ax = std::fabs(static_cast<Extended>(x));
  const Extended radius =
      ((dx / shrink + ax * (1 / shrink - 1)) / q + 3 * kUnitExt * (ax + dx) / (q * shrink) +
       3 * kUnitExt * std::fabs(p) + 0x1p-16440L) *
      kBoundSlack;
  return Candidate{p, radius};
}

}  // namespace
}  // namespace fast

namespace fast {
namespace {

SweepPlan PlanEveryPair(const NormalisedCofactors& cofactors, int order, const CancelToken* cancel) {
  const Planner planner(cofactors, order);
  ThrowIfCancelled(cancel);
  SweepPlan plans(PairCount(order));
  std::vector<CofactorEstimate> estimates(order);
  const std::unique_ptr<bool[]> zeros(new bool[order]);
  for (int i = 1; i < order; ++i) {
    if (planner.RowLeftOver(i)) {
      plans.AddLeftOver(i, ReferenceReason::UncertainCofactors);
      continue;
    }
    cofactors.EstimateRow(i, estimates.data(), zeros.get());
    for (int j = 0; j < i; ++j) planner.Plan(i, j, estimates[j], zeros[j], plans);
  }
  return plans;
}

// M's factors, and X^ in them with its bound (point 1): those formed
// beforehand for the enclosures too (WholeInverse), else formed here, X^
// only when asked for.
class WholeFactors {
 public:
  WholeFactors(const TReal2DArray& m, int order, const WholeInverse* formed)
      : formed_(formed && formed->Order() == order ? formed : nullptr) {
    if (!formed_) own_ = FactoriseByLu(m, order);
  }

  // Nothing when M could not be factorised.
  const Inverse* Factors() const { return formed_ ? formed_->Factors() : own_ ? &*own_ : nullptr; }
  // X^ and its bound; nothing when either cannot be formed. Needs Factors().
  const InverseBound* Bound(const CancelToken* cancel) {
    if (formed_) return formed_->Bound();
    if (!Invert(*own_)) return nullptr;
    ThrowIfCancelled(cancel);
    ownBound_ = BoundInverse(*own_);
    return ownBound_ ? &*ownBound_ : nullptr;
  }

 private:
  const WholeInverse* formed_;
  std::optional<Inverse> own_;
  std::optional<InverseBound> ownBound_;
};

// Points 1 to 5: the cofactors from the inverse of the whole matrix, when
// its bounds hold. `whole` holds M's factors.
std::optional<SweepPlan> PlanFromInverse(const TReal2DArray& m, int order, double largest,
                                         WholeFactors& whole, const CancelToken* cancel) {
  const Inverse& inverse = *whole.Factors();
  const std::optional<double> g = GrowthAllowance(inverse, largest);
  if (!g) return std::nullopt;
  const double beta = ReferenceBackwardError(order, *g, largest);
  if (!WorthInverting(inverse, beta)) return std::nullopt;
  const InverseBound* bound = whole.Bound(cancel);
  if (!bound) return std::nullopt;
  const std::optional<ReferenceModel> model = ReferenceModel::Make(inverse, *bound, *g, beta, largest);
  if (!model) return std::nullopt;
  const StructuralZeros zeros(m, order);
  ThrowIfCancelled(cancel);
  const SafeEliminations safe(m, inverse, *model, largest);
  return PlanEveryPair(WholeInverseCofactors(inverse, *bound, *model, zeros, safe), order, cancel);
}

// Point 6: the cofactors from a regular principal minor, for a matrix of
// rank N - 1. `whole`: M's factors, where there are any.
std::optional<SweepPlan> PlanFromMinor(const TReal2DArray& m, int order, double largest, const Inverse* whole,
                                       const CancelToken* cancel) {
  const int k = BorderedCofactors::ChooseBorder(whole);
  ThrowIfCancelled(cancel);
  const std::unique_ptr<BorderedCofactors> cofactors = BorderedCofactors::Make(m, order, k, largest, whole);
  if (!cofactors) return std::nullopt;
  ThrowIfCancelled(cancel);
  return PlanEveryPair(*cofactors, order, cancel);
}

}  // namespace

std::optional<SweepPlan> PlanSweep(const MatrixStore& store, const CancelToken* cancel,
                                   const WholeInverse* formed) {
  const int order = store.MatrixOrder;
  if (order < 2 || order > kMaxMatrixOrder || !HoldsSquareMatrix(store)) return std::nullopt;
  // Two variables: the reference's cofactors are the entries themselves,
  // exact and as cheap as anything here.
  if (order == 2) {
    SweepPlan plan(1);
    plan.AddLeftOver(1, ReferenceReason::TwoVariables);
    return plan;
  }
  const std::optional<double> largest = LargestCoveredEntry(store.CorrMatrix, order);
  if (!largest) return std::nullopt;
  ThrowIfCancelled(cancel);
  WholeFactors whole(store.CorrMatrix, order, formed);
  ThrowIfCancelled(cancel);
  if (whole.Factors()) {
    std::optional<SweepPlan> plans = PlanFromInverse(store.CorrMatrix, order, *largest, whole, cancel);
    if (plans) return plans;
  }
  return PlanFromMinor(store.CorrMatrix, order, *largest, whole.Factors(), cancel);
}

}  // namespace fast

std::optional<std::vector<FastPairPlan>> PlanFastSweep(const MatrixStore& store, const CancelToken* cancel) {
  const std::optional<fast::SweepPlan> plan = fast::PlanSweep(store, cancel);
  if (!plan) return std::nullopt;
  std::vector<FastPairPlan> plans;
  plans.reserve(plan->Size());
  fast::SweepPlan::Reader reader(*plan);
  for (std::size_t k = 0; k < plan->Size(); ++k) {
    const fast::SweepPlan::Value value = reader.At(k);
    plans.push_back({plan->Kind(k), value.p, value.radius});
  }
  return plans;
}

}  // namespace qalt
