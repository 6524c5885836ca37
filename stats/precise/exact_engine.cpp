// The exact engine: the stages decide, then the values go out in sweep order.
//
// 1. The double inverse with its a-posteriori bound (inverse_bound.h)
//    encloses every p, row by row in double where the radii are small
//    against the diagonal (exact_bounds.cpp), else in extended; where the
//    enclosure renders alike throughout, the pair is decided. On a
//    well-conditioned matrix that is nearly every pair and the KMO value, at
//    about the cost of the fast engine.
// 2. Whatever is left: Arb's certified inverse and determinant of the whole
//    matrix at 128, 512 and 2048 bits (exact_enclosures.cpp).
// 3. Whatever is still left (an exactly singular matrix, an exactly zero
//    diagonal cofactor, a value on a rendering boundary): exact integer
//    cofactors (exact_cofactors.h), the failures decided by exact signs and
//    each value by ExactRendering, the KMO value from the exact rational sums.
#include "stats/sweep/exact_engine.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include "core/attempt.h"
#include "core/error.h"
#include "stats/certify/value_enclosures.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/precise/exact_cofactors.h"
#include "stats/precise/exact_rendering.h"
#include "stats/precise/exact_state.h"

namespace qalt {
namespace exact {

namespace {

void DecideValue(Decision& decision, int sign, const fmpq_t square) {
  const ExactValue exact = ExactRendering(sign, square);
  if (exact.value) {
    decision.Set(*exact.value);
  } else {
    decision.outcome = Outcome::Overflow;
  }
}

// The three cofactors of a pair, t = -C(i, j) and C(i, i) C(j, j), up to one
// positive factor; failures by their exact signs.
class ExactPair {
 public:
  ExactPair() { fmpz_init(t_), fmpz_init(product_), fmpz_init(cj_), fmpq_init(square_); }
  ~ExactPair() { fmpz_clear(t_), fmpz_clear(product_), fmpz_clear(cj_), fmpq_clear(square_); }
  ExactPair(const ExactPair&) = delete;
  ExactPair& operator=(const ExactPair&) = delete;

  // Sets the pair; false (and the failure in `decision`) when p is undefined.
  bool Set(const ExactCofactors& cofactors, SweepPair pair, Decision& decision) {
    cofactors.Get(t_, pair.i, pair.j);
    fmpz_neg(t_, t_);
    cofactors.Get(product_, pair.i, pair.i);
    cofactors.Get(cj_, pair.j, pair.j);
    fmpz_mul(product_, product_, cj_);
    if (fmpz_sgn(product_) < 0 || fmpz_is_zero(product_)) {
      const bool divisionByZero = fmpz_is_zero(product_) && !fmpz_is_zero(t_);
      decision.outcome = divisionByZero ? Outcome::DivisionByZero : Outcome::InvalidOperation;
      return false;
    }
    fmpz_mul(fmpq_numref(square_), t_, t_);
    fmpz_set(fmpq_denref(square_), product_);
    fmpq_canonicalise(square_);
    return true;
  }
  int Sign() const { return fmpz_sgn(t_); }
  // p^2 = t^2 / (C(i, i) C(j, j)), exactly.
  const fmpq* Square() const { return square_; }

 private:
  fmpz_t t_, product_, cj_;
  fmpq_t square_;
};

void DecideKmoExactly(const MatrixStore& store, SweepState& state, const fmpq_t squares) {
  fmpq_t sumR, r, kmo;
  fmpq_init(sumR), fmpq_init(r), fmpq_init(kmo);
  for (std::size_t k = 0; k < state.pairs.size(); ++k) {
    const SweepPair pair = state.pairs[k];
    SetDouble(r, store.CorrMatrix[pair.i][pair.j]);
    fmpq_addmul(sumR, r, r);
  }
  fmpq_add(kmo, sumR, squares);  // S_all
  if (fmpq_is_zero(kmo)) {
    state.kmo.outcome = Outcome::InvalidOperation;
  } else if (fmpq_is_zero(sumR)) {
    state.kmo.Set(0);
  } else {
    fmpq_div(kmo, sumR, kmo);
    fmpq_mul(kmo, kmo, kmo);
    DecideValue(state.kmo, 1, kmo);
  }
  fmpq_clear(sumR), fmpq_clear(r), fmpq_clear(kmo);
}

}  // namespace

void DecideFromExactCofactors(const MatrixStore& store, SweepState& state, ExactSweepStats& stats) {
  stats.exactCofactors = true;
  const ExactCofactors cofactors(store.CorrMatrix, store.MatrixOrder);
  ExactPair exact;
  fmpq_t squares;
  fmpq_init(squares);
  bool failed = false;
  for (std::size_t k = 0; k < state.pairs.size() && !failed; ++k) {
    Decision& decision = state.pair[k];
    const bool wasOpen = decision.IsOpen();
    if (!exact.Set(cofactors, state.pairs[k], decision)) {
      failed = true;
    } else {
      if (wasOpen && exact.Sign() == 0) decision.Set(0);
      if (wasOpen && exact.Sign() != 0) DecideValue(decision, exact.Sign(), exact.Square());
      fmpq_add(squares, squares, exact.Square());
      failed = decision.IsFailure();
    }
    if (wasOpen) ++stats.fromExactCofactors;
  }
  if (state.KmoOpen()) DecideKmoExactly(store, state, squares);
  fmpq_clear(squares);
}

}  // namespace exact

namespace {

std::string CharsOf(double x, std::chars_format format, int precision) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, x, format, precision);
  return std::string(text, end.ptr);
}

// Why a value of a large matrix could not be settled; `reach` where its
// refined enclosure still holds a rounding boundary.
std::string UnsettledCause(const exact::SweepState& state, const std::optional<exact::RefinedReach>& reach) {
  if (state.noCertifiedInverse) {
    return "The matrix is singular or too close to singular for the error bound of its inverse, from "
           "which the partial correlations of more than " +
           std::to_string(kMaxMatrixOrder) + " variables are certified.";
  }
  if (reach) {
    // The three-decimal boundaries lie halfway between thousandths.
    const double boundary = (std::floor(reach->mid * 1000) + 0.5) / 1000;
    return "Its exact value lies within " + CharsOf(reach->width, std::chars_format::scientific, 1) +
           " of the rounding boundary " + CharsOf(boundary, std::chars_format::fixed, 4) +
           ": nearer than the inverse's columns, refined in double-double precision, can tell it apart.";
  }
  return "Its value lies too close to a rounding boundary for the precision that more than " +
         std::to_string(kMaxMatrixOrder) + " variables are computed with.";
}

Error FailureOf(const exact::SweepState& state, exact::Outcome outcome, SweepPair pair) {
  switch (outcome) {
    case exact::Outcome::DivisionByZero: return FloatDivideByZeroError();
    case exact::Outcome::Overflow: return FloatOverflowError();
    case exact::Outcome::Unsettled:
      return UnsettledValueError("The partial correlation of variables " + std::to_string(pair.i + 1) +
                                 " and " + std::to_string(pair.j + 1))
          .WithCause(UnsettledCause(state, state.pairReach));
    default: return FloatInvalidError();
  }
}

// Hands the decided values over in sweep order, up to the first failure.
void HandOver(const MatrixStore& store, const exact::SweepState& state, PairConsumer& consumer,
              SweepProgress& progress) {
  for (std::size_t k = 0; k < state.pairs.size(); ++k) {
    const SweepPair pair = state.pairs[k];
    const exact::Decision& decision = state.pair[k];
    try {
      if (decision.IsFailure()) throw FailureOf(state, decision.outcome, pair);
      AddPair(progress.sums, store.CorrMatrix[pair.i][pair.j], decision.Value());
    } catch (...) {
      progress.failedPair.emplace(pair.i, pair.j);
      throw;
    }
    consumer.Partial(pair.i, pair.j, decision.Value());
    if (k < state.nearest.size() && !std::isnan(state.nearest[k])) {
      consumer.NearestDouble(pair.i, pair.j, state.nearest[k]);
    }
    if (EndsRow(pair)) consumer.RowComplete(pair.i);
  }
  if (state.kmo.outcome == exact::Outcome::Value && !std::isnan(state.kmoNearest)) {
    consumer.NearestKmo(state.kmoNearest);
  }
}

// Beyond the orders of the whole-matrix stages. An entry that is not finite
// has no exact value, and no other engine takes such orders.
std::optional<Extended> RunLargeOrderSweep(const MatrixStore& store, PairConsumer& consumer,
                                           SweepProgress& progress, const CancelToken* cancel,
                                           ExactSweepStats& counts) {
  if (!HoldsSquareMatrix(store)) throw RangeCheckError();
  const bool finite = exact::AllFinite(store);
  // The decisions of the pairs take room only once the factors are gone.
  std::optional<exact::CertifiedInverse> certified;
  if (finite) certified = exact::CertifyInverse(store);
  ThrowIfCancelled(cancel);
  exact::SweepState state(store.MatrixOrder);
  if (finite) {
    exact::DecideLargeOrder(store, certified, state, counts, cancel);
    ThrowIfCancelled(cancel);
    if (consumer.WantsNearestDoubles()) {
      exact::RoundToNearestDoubles(store, state, counts, certified ? &*certified : nullptr);
    }
  } else {
    counts.notFinite = true;
    state.pair.front().outcome = exact::Outcome::InvalidOperation;
  }
  // The inverse is done with: the consumer's record of the values takes
  // its room (134 MB at 4096 variables).
  certified.reset();
  ThrowIfCancelled(cancel);
  HandOver(store, state, consumer, progress);
  if (state.kmo.outcome == exact::Outcome::Unsettled) {
    throw UnsettledValueError("The KMO measure").WithCause(UnsettledCause(state, state.kmoReach));
  }
  if (state.kmo.outcome != exact::Outcome::Value) return std::nullopt;
  return state.kmo.Value();
}

}  // namespace

std::optional<Extended> RunExactSweep(const MatrixStore& store, PairConsumer& consumer,
                                      SweepProgress& progress, const CancelToken* cancel,
                                      ExactSweepStats* stats) {
  ExactSweepStats local;
  ExactSweepStats& counts = stats ? *stats : local;
  counts = ExactSweepStats{};
  progress = SweepProgress{};
  const std::int32_t order = store.MatrixOrder;
  if (order > kMaxTableVariables) throw BeyondComputationError(order);
  if (order < 2) return std::nullopt;  // no pairs: S_all = 0
  if (order > kMaxMatrixOrder) return RunLargeOrderSweep(store, consumer, progress, cancel, counts);
  if (!exact::AllFinite(store)) {
    counts.notFinite = true;
    RunFastSweep(store, consumer, progress, nullptr, cancel);
    std::optional<Extended> kmo;
    Attempt([&] { kmo = KmoQuotient(progress.sums); });
    return kmo;
  }

  exact::SweepState state(order);
  // Kept for the nearest doubles, which start from it too.
  const std::optional<exact::CertifiedInverse> certified = exact::CertifyInverse(store);
  if (certified) exact::DecideFromInverse(store, *certified, state, counts);
  ThrowIfCancelled(cancel);
  if (!state.Done()) exact::DecideFromBalls(store, state, counts);
  ThrowIfCancelled(cancel);
  if (!state.Done()) exact::DecideFromExactCofactors(store, state, counts);
  ThrowIfCancelled(cancel);
  if (consumer.WantsNearestDoubles()) {
    exact::RoundToNearestDoubles(store, state, counts, certified ? &*certified : nullptr);
  }
  ThrowIfCancelled(cancel);
  HandOver(store, state, consumer, progress);
  if (state.kmo.outcome != exact::Outcome::Value) return std::nullopt;
  return state.kmo.Value();
}

}  // namespace qalt
