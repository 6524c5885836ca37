// The sums along the plan, in the notation of fast_engine.cpp:
//
// 4. The sums. S_r is computed exactly as the reference does. S_all is the
//    same chain of roundings over the same terms but for the certified
//    values, each p within its radius rho of the reference's. Both chains add
//    nonnegative terms, so each sum of K pairs is its exact sum times at most
//    1 + gamma(2K + 1) (the square's rounding and the additions after it),
//    and the exact sums differ by at most spread = sum rho (2 |p| + rho) over
//    the certified pairs; hence
//       |S_all - S_all(ref)| <= 2 gamma S_all / (1 - gamma) + (1 + gamma) spread,
//    the `drift`, worked out from the sums only when needed. The KMO quotient
//    is checked for rendering with it, and where that fails S_all is summed
//    again along the same chain with the reference's p for the certified
//    pairs of the largest terms of the spread (the more, the closer the
//    quotient is to a rendering boundary; all of them at the end), which
//    leaves the same bound with the spread of the others; where the drift
//    could decide an overflow, S_all is recomputed from the reference's p.
#include "stats/planned_sweep.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "core/decimal_rounding.h"
#include "core/error.h"
#include "stats/bound_arithmetic.h"
#include "stats/pair_arithmetic.h"
#include "stats/reference_pairs.h"
#include "stats/sweep_order.h"

namespace qalt::fast {
namespace {

// How far S_all may be from the reference's.
class SumDrift {
 public:
  bool Zero() const { return !certified_; }
  // The sums of the first `pairs` pairs are now the reference's own.
  void Reset(long long pairs) {
    *this = SumDrift{};
    pairs_ = pairs;
  }

  // A pair was added to the sums: from the reference's (or an exact zero,
  // whose square is the reference's too), or certified with |p - the
  // reference's p| <= radius.
  void AddExact() { ++pairs_; }
  void AddCertified(Extended p, Extended radius) {
    ++pairs_;
    certified_ = true;
    spread_ += radius * (2 * std::fabs(p) + radius);
  }

  Extended Value(const KmoSums& sums) const {
    if (!certified_) return 0;
    const Extended gamma = Gamma(2.0 * pairs_ + 1, kUnitExt);
    // The spread's own roundings: a relative gamma(pairs) for its sum and
    // three more for each term.
    const Extended spread = spread_ * (1 + Gamma(pairs_ + 4.0, kUnitExt));
    return (2 * gamma * sums.sumAll / (1 - gamma) + (1 + gamma) * spread + 0x1p-16000L) * kBoundSlack;
  }

  // Adding (r, p) could overflow in one engine and not in the other. Only a
  // pair of the reference's can get there: a certified one adds at most
  // 2^96 + 10^24, which rounds away against a sum near the extended limit.
  bool CouldDecideOverflow(const KmoSums& sums, double r, Extended p) const {
    if (!certified_) return false;
    const Extended reach = sums.sumAll + 2 * Value(sums) + static_cast<Extended>(r) * r + p * p;
    return !(reach < 0x1p16380L);
  }

 private:
  bool certified_ = false;
  Extended spread_ = 0;
  long long pairs_ = 0;
};

// S_r / S_all renders as the reference's, whose S_all is within `drift`.
bool KmoRendersAlike(const KmoSums& sums, Extended drift) {
  const Extended s = sums.sumAll;
  if (!(s - drift > 0)) return false;
  if (sums.sumR == 0) return true;  // 0 / a positive sum in both
  const Extended kmo = sums.sumR / s;
  const Extended low = sums.sumR / (s + drift) * (1 - 2 * kUnitExt);
  const Extended high = sums.sumR / (s - drift) * (1 + 2 * kUnitExt);
  return RendersAlikeWithin(kmo, std::max(kmo - low, high - kmo) * kBoundSlack);
}

// The sweep along a plan.
class PlannedSweep {
 public:
  PlannedSweep(const MatrixStore& store, std::vector<FastPairPlan> plans, SweepProgress& progress,
               FastSweepStats& stats, const CancelToken* cancel)
      : store_(store),
        pairs_(PairsInSweepOrder(store.MatrixOrder)),
        plans_(std::move(plans)),
        handed_(pairs_.size()),
        reference_(store, ThreadsWorthUsing(store.MatrixOrder), cancel),
        progress_(progress),
        stats_(stats),
        cancel_(cancel) {}

  void Run(PairConsumer& consumer);

 private:
  Extended Value(std::size_t k);
  void AddToSums(std::size_t k, Extended& p);
  void RecomputeSumsBefore(std::size_t end, bool thenAllReference);
  std::vector<std::size_t> CertifiedByTerm() const;
  void SettleKmo();
  bool FromInverse(std::size_t k) const {
    return !allReference_ && plans_[k].kind == FastPairKind::FromInverse;
  }
  double R(std::size_t k) const { return store_.CorrMatrix[pairs_[k].i][pairs_[k].j]; }

  const MatrixStore& store_;
  const std::vector<SweepPair> pairs_;
  const std::vector<FastPairPlan> plans_;
  std::vector<Extended> handed_;
  ReferencePairs reference_;
  SumDrift drift_;
  bool allReference_ = false;
  SweepProgress& progress_;
  FastSweepStats& stats_;
  const CancelToken* cancel_;
};

void PlannedSweep::Run(PairConsumer& consumer) {
  std::vector<SweepPair> expected;
  for (std::size_t k = 0; k < pairs_.size(); ++k) {
    if (plans_[k].kind == FastPairKind::Reference) expected.push_back(pairs_[k]);
  }
  reference_.Expect(expected);

  for (std::size_t k = 0; k < pairs_.size(); ++k) {
    ThrowIfCancelled(cancel_);
    const auto [i, j] = pairs_[k];
    Extended p;
    try {
      p = Value(k);
      AddToSums(k, p);
    } catch (const Cancelled&) {
      throw;  // no pair failed
    } catch (const std::bad_alloc&) {
      progress_.failedPair.emplace(i, j);
      throw OutOfMemoryError();
    } catch (...) {
      progress_.failedPair.emplace(i, j);
      throw;
    }
    handed_[k] = p;
    consumer.Partial(i, j, p);
    if (EndsRow(pairs_[k])) consumer.RowComplete(i);
  }
  if (!drift_.Zero() && !KmoRendersAlike(progress_.sums, drift_.Value(progress_.sums))) SettleKmo();
}

// The certified pairs in falling order of their terms of the spread.
std::vector<std::size_t> PlannedSweep::CertifiedByTerm() const {
  std::vector<std::size_t> certified;
  for (std::size_t k = 0; k < pairs_.size(); ++k) {
    if (FromInverse(k)) certified.push_back(k);
  }
  const auto term = [&](std::size_t k) {
    const Extended radius = plans_[k].radius;
    return radius * (2 * std::fabs(handed_[k]) + radius);
  };
  std::stable_sort(certified.begin(), certified.end(),
                   [&](std::size_t a, std::size_t b) { return term(a) > term(b); });
  return certified;
}

// How many of `terms` (falling) the spread must lose for a drift of 0.9 of
// the KMO's distance to its rounding boundary, in units of S_all: a first
// guess that saves asking the reference for more pairs than needed.
std::size_t FirstShare(const KmoSums& sums, const std::vector<Extended>& terms) {
  const Extended s = sums.sumAll;
  if (!(s > 0) || sums.sumR == 0) return terms.size();
  const Extended kmo = sums.sumR / s;
  const Extended room = DistanceToRoundingBoundary(kmo) / kmo * s * 0.9L;
  Extended rest = 0;
  for (const Extended t : terms) rest += t;
  std::size_t taken = 0;
  while (taken < terms.size() && !(rest < room)) rest -= terms[taken++];
  return std::max<std::size_t>(taken, 1);
}

// S_all along the same chain with the reference's p for the certified pairs
// of the largest terms, more of them until the quotient renders alike.
void PlannedSweep::SettleKmo() {
  const std::vector<std::size_t> order = CertifiedByTerm();
  std::vector<Extended> terms;
  for (const std::size_t k : order) {
    terms.push_back(plans_[k].radius * (2 * std::fabs(handed_[k]) + plans_[k].radius));
  }
  std::vector<bool> replaced(pairs_.size(), false);
  std::vector<Extended> theirs(pairs_.size());
  std::size_t taken = 0;
  for (std::size_t want = FirstShare(progress_.sums, terms);;
       want = std::min(order.size(), want + want / 4 + 1)) {
    std::vector<std::size_t> added(order.begin() + taken, order.begin() + want);
    std::sort(added.begin(), added.end());
    std::vector<SweepPair> expected;
    for (const std::size_t k : added) expected.push_back(pairs_[k]);
    reference_.Expect(expected);
    for (const std::size_t k : added) {
      ThrowIfCancelled(cancel_);
      theirs[k] = reference_.Partial(pairs_[k]);
      replaced[k] = true;
    }
    stats_.sumReferencePairs += static_cast<int>(added.size());
    taken = want;
    KmoSums sums;
    SumDrift drift;
    for (std::size_t k = 0; k < pairs_.size(); ++k) {
      if (replaced[k] || !FromInverse(k)) {
        AddPair(sums, R(k), replaced[k] ? theirs[k] : handed_[k]);
        drift.AddExact();
      } else {
        AddPair(sums, R(k), handed_[k]);
        drift.AddCertified(handed_[k], plans_[k].radius);
      }
    }
    progress_.sums = sums;
    if (taken == order.size()) {
      stats_.exactSums = true;
      return;
    }
    if (KmoRendersAlike(sums, drift.Value(sums))) return;
  }
}

Extended PlannedSweep::Value(std::size_t k) {
  if (allReference_ || plans_[k].kind == FastPairKind::Reference) {
    ++stats_.referencePairs;
    return reference_.Partial(pairs_[k]);
  }
  ++stats_.certifiedPairs;
  if (plans_[k].kind == FastPairKind::InvalidSquareRoot) throw FloatInvalidError();
  return plans_[k].p;
}

void PlannedSweep::AddToSums(std::size_t k, Extended& p) {
  if (FromInverse(k)) {
    AddPair(progress_.sums, R(k), p);
    drift_.AddCertified(p, plans_[k].radius);
    return;
  }
  if (drift_.CouldDecideOverflow(progress_.sums, R(k), p)) {
    // Only the reference's exact sums can tell; from here on every pair is
    // the reference's, this one included.
    RecomputeSumsBefore(k, true);
    p = reference_.Partial(pairs_[k]);
  }
  AddPair(progress_.sums, R(k), p);
  drift_.AddExact();
}

// Sums over the pairs before `end` from the reference's values; with
// `thenAllReference` the reference also computes every pair from `end` on.
void PlannedSweep::RecomputeSumsBefore(std::size_t end, bool thenAllReference) {
  std::vector<SweepPair> expected;
  for (std::size_t k = 0; k < end; ++k) {
    if (FromInverse(k)) expected.push_back(pairs_[k]);
  }
  if (thenAllReference) expected.insert(expected.end(), pairs_.begin() + end, pairs_.end());
  reference_.Expect(expected);
  KmoSums sums;
  for (std::size_t k = 0; k < end; ++k) {
    ThrowIfCancelled(cancel_);
    AddPair(sums, R(k), FromInverse(k) ? reference_.Partial(pairs_[k]) : handed_[k]);
  }
  progress_.sums = sums;
  drift_.Reset(static_cast<long long>(end));
  allReference_ = allReference_ || thenAllReference;
  stats_.exactSums = true;
}

}  // namespace

void RunPlannedSweep(const MatrixStore& store, std::vector<FastPairPlan> plans, PairConsumer& consumer,
                     SweepProgress& progress, FastSweepStats& stats, const CancelToken* cancel) {
  PlannedSweep(store, std::move(plans), progress, stats, cancel).Run(consumer);
}

}  // namespace qalt::fast
