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
//    the `drift`, worked out from the sums only when needed. The spread is
//    summed in double: each term from |p| rounded to double and rho rounded
//    up to double, in two roundings more (three relative roundings in all),
//    and their sum of K terms within gamma(K) of its exact value, so the
//    spread is at most the computed one times 1 + gamma(K + 4), plus K
//    subnormal units per term for underflow. A certified value renders at
//    most 10^12 and rho stays below the rendering's step, so no term or sum
//    comes near the end of the double range. The KMO quotient is checked
//    for rendering with it, and where that fails S_all is summed again along
//    the same chain with the reference's p for the certified pairs of the
//    largest terms of the spread (the more, the closer the quotient is to a
//    rendering boundary; all of them at the end). The two chains then differ
//    only in the certified pairs left, so the same bound holds with the
//    spread of those alone, summed in double as above over all K pairs.
//    Where the drift could decide an overflow, S_all is recomputed from the
//    reference's p.
#include "stats/engine/fast/planned_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <utility>

#include "core/decimal_rounding.h"
#include "core/error.h"
#include "stats/engine/reference/reference_pairs.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/pair_arithmetic.h"
#include "stats/support/sweep_order.h"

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
  // p rounded to double, `radius` rounded up to double.
  void AddCertified(double p, double radius) {
    ++pairs_;
    certified_ = true;
    spread_ += Term(p, radius);
  }
  // A certified pair's term of the spread, in double.
  static double Term(double p, double radius) { return radius * (2 * std::fabs(p) + radius); }

  Extended Value(const KmoSums& sums) const {
    if (!certified_) return 0;
    const Extended gamma = Gamma(2.0 * pairs_ + 1, kUnitExt);
    // The spread's own roundings in double (point 4).
    const Extended spread =
        spread_ * (1 + static_cast<Extended>(Gamma(pairs_ + 4.0, kUnit))) + pairs_ * 4 * 0x1p-1074L;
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
  double spread_ = 0;  // in double, without the spills of extended around each pair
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

// A certified pair of the sums: its place in the sweep, and its term of the
// spread as SumDrift adds it.
struct CertifiedTerm {
  std::size_t k;
  SweepPair pair;
  double term;
};

// The sweep along a plan.
class PlannedSweep {
 public:
  PlannedSweep(const MatrixStore& store, SweepPlan plans, SweepProgress& progress, FastSweepStats& stats,
               const CancelToken* cancel)
      : store_(store),
        plans_(std::move(plans)),
        reader_(plans_),
        reference_(store, ThreadsWorthUsing(store.MatrixOrder), cancel),
        progress_(progress),
        stats_(stats),
        cancel_(cancel) {}

  void Run(PairConsumer& consumer);

 private:
  // A value not certified from the inverse (an exact zero's, a failure or
  // the reference's), and its addition to the sums.
  Extended Value(std::size_t k, SweepPair pair);
  // The reference method's value of the pair, counted under `why` with the
  // time it took.
  Extended FromReference(SweepPair pair, long long ReferenceUse::*why);
  void AddToSums(std::size_t k, SweepPair pair, Extended& p);
  void RecomputeSumsThenAllReference(std::size_t end);
  std::vector<CertifiedTerm> CertifiedByTerm() const;
  void SettleKmo();
  KmoSums SumsWith(const std::vector<Extended>& theirs, const std::vector<bool>& replaced,
                   SumDrift& drift) const;
  // Pair k was (or is) handed over from the plan's certified value.
  bool FromInverse(std::size_t k) const {
    return k < allReferenceFrom_ && plans_.Kind(k) == FastPairKind::FromInverse;
  }
  double R(SweepPair pair) const { return store_.CorrMatrix[pair.i][pair.j]; }

  const MatrixStore& store_;
  const SweepPlan plans_;
  SweepPlan::Reader reader_;
  // The values handed over other than from the inverse, in sweep order: the
  // sums recomputed take them as they were.
  std::vector<Extended> handed_;
  ReferencePairs reference_;
  SumDrift drift_;
  // Every pair from here on is the reference's.
  std::size_t allReferenceFrom_ = static_cast<std::size_t>(-1);
  SweepProgress& progress_;
  FastSweepStats& stats_;
  const CancelToken* cancel_;
};

void PlannedSweep::Run(PairConsumer& consumer) {
  std::vector<SweepPair> expected;
  const int order = store_.MatrixOrder;
  std::size_t k = 0;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j, ++k) {
      if (plans_.Kind(k) == FastPairKind::Reference) expected.push_back({i, j});
    }
  }
  reference_.Expect(expected);

  k = 0;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j, ++k) {
      ThrowIfCancelled(cancel_);
      const SweepPair pair{i, j};
      Extended p;
      try {
        if (FromInverse(k)) {
          const SweepPlan::Value certified = reader_.At(k);
          ++stats_.certifiedPairs;
          p = certified.p;
          AddPair(progress_.sums, R(pair), p);
          drift_.AddCertified(certified.pInDouble, certified.radiusUp);
        } else {
          p = Value(k, pair);
          AddToSums(k, pair, p);
          handed_.push_back(p);
        }
      } catch (const Cancelled&) {
        throw;  // no pair failed
      } catch (const std::bad_alloc&) {
        progress_.failedPair.emplace(i, j);
        throw OutOfMemoryError();
      } catch (...) {
        progress_.failedPair.emplace(i, j);
        throw;
      }
      consumer.Partial(i, j, p);
    }
    consumer.RowComplete(i);
  }
  if (!drift_.Zero() && !KmoRendersAlike(progress_.sums, drift_.Value(progress_.sums))) SettleKmo();
}

// The certified pairs in falling order of their terms of the spread.
std::vector<CertifiedTerm> PlannedSweep::CertifiedByTerm() const {
  std::vector<CertifiedTerm> certified;
  SweepPlan::Reader reader(plans_);
  const int order = store_.MatrixOrder;
  std::size_t k = 0;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j, ++k) {
      if (!FromInverse(k)) continue;
      const SweepPlan::Value v = reader.At(k);
      certified.push_back({k, {i, j}, SumDrift::Term(v.pInDouble, v.radiusUp)});
    }
  }
  std::stable_sort(certified.begin(), certified.end(),
                   [](const CertifiedTerm& a, const CertifiedTerm& b) { return a.term > b.term; });
  return certified;
}

// How many of the terms (falling) the spread must lose for a drift of 0.9 of
// the KMO's distance to its rounding boundary, in units of S_all: a first
// guess that saves asking the reference for more pairs than needed.
std::size_t FirstShare(const KmoSums& sums, const std::vector<CertifiedTerm>& terms) {
  const Extended s = sums.sumAll;
  if (!(s > 0) || sums.sumR == 0) return terms.size();
  const Extended kmo = sums.sumR / s;
  const Extended room = DistanceToRoundingBoundary(kmo) / kmo * s * 0.9L;
  Extended rest = 0;
  for (const CertifiedTerm& t : terms) rest += t.term;
  std::size_t taken = 0;
  while (taken < terms.size() && !(rest < room)) rest -= terms[taken++].term;
  return std::max<std::size_t>(taken, 1);
}

// S_all along the same chain with the reference's p for the certified pairs
// of the largest terms, more of them until the quotient renders alike.
void PlannedSweep::SettleKmo() {
  std::vector<CertifiedTerm> order = CertifiedByTerm();
  std::vector<bool> replaced(plans_.Size(), false);
  std::vector<Extended> theirs(plans_.Size());
  std::size_t taken = 0;
  for (std::size_t want = FirstShare(progress_.sums, order);;
       want = std::min(order.size(), want + want / 4 + 1)) {
    // The reference's pairs in sweep order.
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(taken),
              order.begin() + static_cast<std::ptrdiff_t>(want),
              [](const CertifiedTerm& a, const CertifiedTerm& b) { return a.k < b.k; });
    std::vector<SweepPair> expected;
    for (std::size_t t = taken; t < want; ++t) expected.push_back(order[t].pair);
    reference_.Expect(expected);
    for (std::size_t t = taken; t < want; ++t) {
      ThrowIfCancelled(cancel_);
      theirs[order[t].k] = FromReference(order[t].pair, &ReferenceUse::exactSums);
      replaced[order[t].k] = true;
    }
    stats_.sumReferencePairs += static_cast<int>(want - taken);
    taken = want;
    SumDrift drift;
    progress_.sums = SumsWith(theirs, replaced, drift);
    if (taken == order.size()) {
      stats_.exactSums = true;
      return;
    }
    if (KmoRendersAlike(progress_.sums, drift.Value(progress_.sums))) return;
  }
}

// The sums along the sweep's chain with theirs[k] for the replaced pairs,
// and `drift` (empty) with the certified pairs left.
KmoSums PlannedSweep::SumsWith(const std::vector<Extended>& theirs, const std::vector<bool>& replaced,
                               SumDrift& drift) const {
  KmoSums sums;
  SweepPlan::Reader reader(plans_);
  const int order = store_.MatrixOrder;
  std::size_t k = 0, taken = 0;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j, ++k) {
      const double r = R({i, j});
      if (!FromInverse(k)) {
        AddPair(sums, r, handed_[taken++]);
        drift.AddExact();
      } else if (replaced[k]) {
        AddPair(sums, r, theirs[k]);
        drift.AddExact();
      } else {
        const SweepPlan::Value v = reader.At(k);
        AddPair(sums, r, v.p);
        drift.AddCertified(v.pInDouble, v.radiusUp);
      }
    }
  }
  return sums;
}

long long ReferenceUse::*CounterOf(ReferenceReason why) {
  switch (why) {
    case ReferenceReason::UncertainCofactors: return &ReferenceUse::uncertainCofactors;
    case ReferenceReason::PossibleOverflow: return &ReferenceUse::possibleOverflow;
    case ReferenceReason::TwoVariables: return &ReferenceUse::twoVariables;
    case ReferenceReason::NearBoundary: break;
  }
  return &ReferenceUse::nearBoundary;
}

Extended PlannedSweep::FromReference(SweepPair pair, long long ReferenceUse::*why) {
  ReferenceUse& use = stats_.reference;
  ++use.pairs;
  ++(use.*why);
  const auto start = std::chrono::steady_clock::now();
  const auto addTime = [&] {
    use.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  try {
    const Extended p = reference_.Partial(pair);
    addTime();
    return p;
  } catch (...) {
    addTime();
    throw;
  }
}

Extended PlannedSweep::Value(std::size_t k, SweepPair pair) {
  const FastPairKind kind = plans_.Kind(k);
  if (k >= allReferenceFrom_ || kind == FastPairKind::Reference) {
    ++stats_.referencePairs;
    return FromReference(
        pair, kind == FastPairKind::Reference ? CounterOf(plans_.Reason(k)) : &ReferenceUse::exactSums);
  }
  ++stats_.certifiedPairs;
  if (kind == FastPairKind::InvalidSquareRoot) throw FloatInvalidError();
  return reader_.At(k).p;  // an exact zero's
}

void PlannedSweep::AddToSums(std::size_t k, SweepPair pair, Extended& p) {
  if (drift_.CouldDecideOverflow(progress_.sums, R(pair), p)) {
    // Only the reference's exact sums can tell; from here on every pair is
    // the reference's, this one included.
    RecomputeSumsThenAllReference(k);
    p = FromReference(pair, &ReferenceUse::exactSums);
  }
  AddPair(progress_.sums, R(pair), p);
  drift_.AddExact();
}

// Sums over the pairs before `end` from the reference's values; the
// reference then also computes every pair from `end` on.
void PlannedSweep::RecomputeSumsThenAllReference(std::size_t end) {
  std::vector<SweepPair> expected;
  std::size_t k = 0;
  for (int i = 1; k < end; ++i) {
    for (int j = 0; j < i && k < end; ++j, ++k) {
      if (FromInverse(k)) expected.push_back({i, j});
    }
  }
  const std::vector<SweepPair> all = PairsInSweepOrder(store_.MatrixOrder);
  expected.insert(expected.end(), all.begin() + static_cast<std::ptrdiff_t>(end), all.end());
  reference_.Expect(expected);
  KmoSums sums;
  std::size_t taken = 0;
  k = 0;
  for (int i = 1; k < end; ++i) {
    for (int j = 0; j < i && k < end; ++j, ++k) {
      ThrowIfCancelled(cancel_);
      const SweepPair pair{i, j};
      AddPair(sums, R(pair),
              FromInverse(k) ? FromReference(pair, &ReferenceUse::exactSums) : handed_[taken++]);
    }
  }
  progress_.sums = sums;
  drift_.Reset(static_cast<long long>(end));
  allReferenceFrom_ = std::min(allReferenceFrom_, end);
  stats_.exactSums = true;
}

}  // namespace

void RunPlannedSweep(const MatrixStore& store, SweepPlan plans, PairConsumer& consumer,
                     SweepProgress& progress, FastSweepStats& stats, const CancelToken* cancel) {
  PlannedSweep(store, std::move(plans), progress, stats, cancel).Run(consumer);
}

}  // namespace qalt::fast
