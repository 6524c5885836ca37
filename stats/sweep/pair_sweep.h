#pragma once
// The partial correlation of every pair of variables of the stored matrix and
// the Kaiser-Meyer-Olkin measure, by the engine asked for.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/support/cancellation.h"
#include "stats/support/pair_consumer.h"

namespace qalt {

class WholeInverse;

// The engine that a sweep of `store` asked for `asked` runs: the exact
// engine above kMaxMatrixOrder (up to kMaxTableVariables), else `asked`.
Engine EngineThatRuns(const MatrixStore& store, Engine asked);

// One run over the pairs of the stored matrix. The store must hold an order
// of at most kMaxTableVariables and must not change while the sweep lives;
// above kMaxMatrixOrder the exact engine runs whichever engine is asked for,
// and above kMaxTableVariables the engine asked for refuses the order.
// Once `cancel` is set, Run stops soon by throwing Cancelled. `formed`,
// where it is given, is a WholeInverse of `store` (whole_inverse.h) that
// the fast engine takes instead of forming the same; it must outlive Run.
class PairSweep {
 public:
  explicit PairSweep(const MatrixStore& store, Engine engine = kDefaultEngine,
                     const CancelToken* cancel = nullptr, const WholeInverse* formed = nullptr);

  // Hands every p to the consumer and adds the pair to both sums. A failure
  // at pair (i, j) throws after every value before it has been handed over
  // and none after.
  void Run(PairConsumer& consumer);

  // S_r / S_all, computed when asked for (after Run). Throws
  // "Invalid floating point operation" when S_all is zero. The exact engine's
  // is the exact quotient's, which the sums can only approximate.
  Extended Kmo() const;

  Extended SumR() const { return sumR_; }
  Extended SumAll() const { return sumAll_; }
  // The pair at which Run failed, if it did.
  std::optional<std::pair<int, int>> FailedPair() const { return failedPair_; }
  // What the reference method computed during Run (nothing for the exact
  // engine, which never calls it).
  const ReferenceUse& Reference() const { return reference_; }

 private:
  const MatrixStore& store_;
  Engine engine_;
  const CancelToken* cancel_;
  const WholeInverse* formed_;
  Extended sumR_ = 0;
  Extended sumAll_ = 0;
  std::optional<std::pair<int, int>> failedPair_;
  std::optional<Extended> exactKmo_;
  ReferenceUse reference_;
};

}  // namespace qalt
