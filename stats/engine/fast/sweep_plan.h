#pragma once
// The fast engine's plan as its sweep reads it: a byte per pair for its
// kind, and beside it p and the radius in double, which is what nearly
// every certified value is; the few that need extended are kept apart.
// Internal to the fast engine.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "matrix/matrix_store.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/support/cancellation.h"

namespace qalt {
class WholeInverse;
}  // namespace qalt

namespace qalt::fast {

// Why a pair is left to the reference method.
enum class ReferenceReason : std::uint8_t {
  NearBoundary,
  UncertainCofactors,
  PossibleOverflow,
  TwoVariables
};

class SweepPlan {
 public:
  explicit SweepPlan(std::size_t pairs = 0) { kinds_.reserve(pairs), values_.reserve(pairs); }

  // Appends the next pair's plan: one of its kind alone (p zero), one
  // certified in double, or any.
  void Add(FastPairKind kind) {
    kinds_.push_back(kind);
    values_.push_back({});
  }
  void AddCertified(double p, double radius) {
    kinds_.push_back(FastPairKind::FromInverse);
    values_.push_back({p, radius});
  }
  void Add(const FastPairPlan& plan) {
    kinds_.push_back(plan.kind);
    const auto p = static_cast<double>(plan.p);
    auto radius = static_cast<double>(plan.radius);
    if (p != plan.p || radius != plan.radius) wide_.emplace_back(kinds_.size() - 1, plan);
    if (radius < plan.radius) radius = std::nextafter(radius, INFINITY);
    values_.push_back({p, radius});
  }
  // Appends a pair left to the reference method, and why.
  void AddReference(ReferenceReason why) { AddLeftOver(1, why); }
  // Appends `count` pairs left to the reference method for one reason.
  void AddLeftOver(std::size_t count, ReferenceReason why) {
    const std::size_t first = kinds_.size();
    kinds_.resize(first + count, FastPairKind::Reference);
    values_.resize(values_.size() + count);
    // Most plans leave nothing to the reference: the reasons take room only
    // once one does.
    if (why != ReferenceReason::NearBoundary || !reasons_.empty()) {
      reasons_.resize(first, static_cast<std::uint8_t>(ReferenceReason::NearBoundary));
      reasons_.resize(first + count, static_cast<std::uint8_t>(why));
    }
  }

  std::size_t Size() const { return kinds_.size(); }
  FastPairKind Kind(std::size_t k) const { return kinds_[k]; }
  // Why pair k, of kind Reference, is left to the reference method.
  ReferenceReason Reason(std::size_t k) const {
    return k < reasons_.size() ? static_cast<ReferenceReason>(reasons_[k]) : ReferenceReason::NearBoundary;
  }

  // A pair's value: p as planned, and p and its radius in double, the
  // radius rounded up.
  struct Value {
    Extended p = 0;
    double pInDouble = 0;
    double radiusUp = 0;
    Extended radius = 0;  // as planned
  };

  // The plans in sweep order, each read once, in turn.
  class Reader {
   public:
    explicit Reader(const SweepPlan& plan) : plan_(plan) {}
    // Pair k's value; k never less than at the previous call.
    Value At(std::size_t k) {
      const Double& v = plan_.values_[k];
      while (wide_ < plan_.wide_.size() && plan_.wide_[wide_].first < k) ++wide_;
      if (wide_ < plan_.wide_.size() && plan_.wide_[wide_].first == k) {
        const FastPairPlan& plan = plan_.wide_[wide_].second;
        return {plan.p, v.p, v.radius, plan.radius};
      }
      return {v.p, v.p, v.radius, v.radius};
    }

   private:
    const SweepPlan& plan_;
    std::size_t wide_ = 0;
  };

 private:
  struct Double {
    double p = 0;
    double radius = 0;  // rounded up
  };
  std::vector<FastPairKind> kinds_;
  std::vector<Double> values_;
  std::vector<std::uint8_t> reasons_;  // by position, up to the last reason other than NearBoundary
  std::vector<std::pair<std::size_t, FastPairPlan>> wide_;  // by position, where p or radius is not a double
};

// PlanFastSweep's plan; from `formed`'s factors, inverse and bound where it
// is given (a WholeInverse of `store`), the same as those formed here.
std::optional<SweepPlan> PlanSweep(const MatrixStore& store, const CancelToken* cancel,
                                   const WholeInverse* formed = nullptr);

}  // namespace qalt::fast
