#pragma once
// What the exact engine has decided so far, shared by its stages. Internal to
// the exact engine.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <arb.h>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/certify/exact_bounds.h"
#include "stats/certify/value_enclosures.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/support/cancellation.h"
#include "stats/support/sweep_order.h"
#include "stats/sweep/exact_engine.h"

namespace qalt::exact {

// Unsettled: no certified arithmetic decides the value (only beyond the
// orders that the whole-matrix stages take).
enum class Outcome : std::uint8_t { Open, Value, InvalidOperation, DivisionByZero, Overflow, Unsettled };

// The value is held in the ten bytes that an extended number consists of,
// without the six of padding its type takes: 4096 variables have over eight
// million pairs.
class Decision {
 public:
  Outcome outcome = Outcome::Open;

  bool IsOpen() const { return outcome == Outcome::Open; }
  bool IsFailure() const { return outcome != Outcome::Open && outcome != Outcome::Value; }
  void Set(Extended v) {
    outcome = Outcome::Value;
    std::memcpy(bits_.data(), &v, bits_.size());
  }
  // Value: renders as the exact result's rounding.
  Extended Value() const {
    Extended v = 0;
    std::memcpy(&v, bits_.data(), bits_.size());
    return v;
  }

 private:
  static_assert(std::numeric_limits<Extended>::digits == 64, "an x87 extended number: ten bytes");
  std::array<unsigned char, 10> bits_{};
};

// The pairs in sweep order, without a table of them.
class SweepPairs {
 public:
  explicit SweepPairs(int order) : count_(PairCount(order)) {}
  std::size_t size() const { return count_; }
  // Row i begins at i (i - 1) / 2; the root's rounding is mended below.
  SweepPair operator[](std::size_t k) const {
    auto i = static_cast<std::size_t>((1 + std::sqrt(1 + 8.0 * static_cast<double>(k))) / 2);
    while (i * (i - 1) / 2 > k) --i;
    while ((i + 1) * i / 2 <= k) ++i;
    return {static_cast<int>(i), static_cast<int>(k - i * (i - 1) / 2)};
  }

 private:
  std::size_t count_;
};

// A value that the refined columns leave open: its enclosure's midpoint and
// whole width, within which of a rounding boundary the exact value lies.
struct RefinedReach {
  double mid = 0;
  double width = 0;
};

struct SweepState {
  explicit SweepState(int order) : pairs(order), pair(pairs.size()) {}

  SweepPairs pairs;            // sweep order
  std::vector<Decision> pair;  // of pairs[k]
  Decision kmo;                // InvalidOperation: S_all is exactly zero
  // The doubles nearest the exact values, NaN where unsettled: of pair[k]
  // (empty unless they were asked for) and of the KMO value. Apart from the
  // decisions, which at 4096 variables are over eight million cells.
  std::vector<double> nearest;
  double kmoNearest = NAN;
  bool noCertifiedInverse = false;  // Unsettled because the double inverse has no bound
  // Unsettled although refined: the first such pair's enclosure, the KMO value's.
  std::optional<RefinedReach> pairReach;
  std::optional<RefinedReach> kmoReach;

  // How many pairs the sweep reaches: up to and including the first failure.
  std::size_t Reached() const { return Scan().reached; }
  bool PairsOpen() const { return Scan().open; }
  // Every pair has a value, and the KMO value has yet to be decided.
  bool KmoOpen() const {
    const Progress p = Scan();
    return kmo.IsOpen() && !p.open && !p.failed;
  }
  bool Failed() const { return Scan().failed; }
  bool Done() const {
    const Progress p = Scan();
    return !p.open && !(kmo.IsOpen() && !p.failed);
  }

 private:
  // One pass over the pairs, which at large orders number millions.
  struct Progress {
    std::size_t reached = 0;
    bool open = false;    // a pair before the first failure is open
    bool failed = false;  // a pair failed
  };
  Progress Scan() const {
    Progress p;
    for (; p.reached < pair.size(); ++p.reached) {
      const Decision& d = pair[p.reached];
      if (d.IsFailure()) {
        p.failed = true;
        ++p.reached;
        return p;
      }
      p.open = p.open || d.IsOpen();
    }
    return p;
  }
};

// Decides from a rendering-certain ball: its value, or an overflow.
void DecideFromBall(Decision& decision, arb_t p);

// The stages, in rising cost; each decides what it can of what is open.
// Returns the KMO value's enclosure, nothing when a pair was not enclosed.
std::optional<ValueEnclosure> DecideFromInverse(const MatrixStore& store, const CertifiedInverse& certified,
                                                SweepState& state, ExactSweepStats& stats);
// The KMO value from its enclosure, where that decides its rendering.
void DecideKmo(const ValueEnclosure& kmo, SweepState& state);
void DecideFromBalls(const MatrixStore& store, SweepState& state, ExactSweepStats& stats);
void DecideFromExactCofactors(const MatrixStore& store, SweepState& state, ExactSweepStats& stats);

// Beyond kMaxMatrixOrder, where ball arithmetic on the whole matrix and exact
// cofactors would cost hours: the double inverse, its bound tightened by its
// observed residual where that leaves anything open, then the columns of the
// inverse that the pairs left open need, refined (exact_refinement.cpp), and
// every column for a KMO value still open; whatever is still open is
// Unsettled.
// `certified` is CertifyInverse(store). Throws Cancelled between its steps
// and between the columns it refines once `cancel` is set.
void DecideLargeOrder(const MatrixStore& store, std::optional<CertifiedInverse>& certified, SweepState& state,
                      ExactSweepStats& stats, const CancelToken* cancel);

// The double nearest the exact result of every value decided, where it can
// be settled (exact_doubles.cpp): for JSON and CSV, whose doubles are then
// the exact results' correct roundings.
// `certified`, where given, is CertifyInverse(store), made beforehand.
void RoundToNearestDoubles(const MatrixStore& store, SweepState& state, ExactSweepStats& stats,
                           const CertifiedInverse* certified = nullptr);

}  // namespace qalt::exact
