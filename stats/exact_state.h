#pragma once
// What the exact engine has decided so far, shared by its stages. Internal to
// the exact engine.

#include <cstddef>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/exact_engine.h"
#include "stats/sweep_order.h"

namespace qalt::exact {

enum class Outcome { Open, Value, InvalidOperation, DivisionByZero, Overflow };

struct Decision {
  Outcome outcome = Outcome::Open;
  Extended value = 0;  // Value: renders as the exact result's rounding

  bool IsOpen() const { return outcome == Outcome::Open; }
  bool IsFailure() const { return outcome != Outcome::Open && outcome != Outcome::Value; }
  void Set(Extended v) { outcome = Outcome::Value, value = v; }
};

struct SweepState {
  explicit SweepState(int order) : pairs(PairsInSweepOrder(order)), pair(pairs.size()) {}

  std::vector<SweepPair> pairs;  // sweep order
  std::vector<Decision> pair;    // of pairs[k]
  Decision kmo;                  // InvalidOperation: S_all is exactly zero

  // How many pairs the sweep reaches: up to and including the first failure.
  std::size_t Reached() const {
    for (std::size_t k = 0; k < pair.size(); ++k) {
      if (pair[k].IsFailure()) return k + 1;
    }
    return pair.size();
  }
  bool PairsOpen() const {
    const std::size_t reached = Reached();
    for (std::size_t k = 0; k < reached; ++k) {
      if (pair[k].IsOpen()) return true;
    }
    return false;
  }
  // Every pair has a value, and the KMO value has yet to be decided.
  bool KmoOpen() const { return kmo.IsOpen() && !PairsOpen() && Reached() == pair.size() && !Failed(); }
  bool Failed() const { return !pair.empty() && pair[Reached() - 1].IsFailure(); }
  bool Done() const { return !PairsOpen() && !KmoOpen(); }
};

// The stages, in rising cost; each decides what it can of what is open.
void DecideFromDoubleInverse(const MatrixStore& store, SweepState& state, ExactSweepStats& stats);
void DecideFromBalls(const MatrixStore& store, SweepState& state, ExactSweepStats& stats);
void DecideFromExactCofactors(const MatrixStore& store, SweepState& state, ExactSweepStats& stats);

}  // namespace qalt::exact
