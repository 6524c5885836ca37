#pragma once
// The double inverse of the whole stored matrix with its factors and its
// certified error bound, formed once where two need the same: the fast
// engine's plan and the enclosures of the exact results that the
// certificates of json and csv come from. Both form it by the same functions
// (fast::FactoriseByLu, fast::Invert, fast::BoundInverse) from the same
// doubles in the same floating-point environment, so the bits either takes
// from here are those it would have formed itself.

#include <memory>

#include "matrix/matrix_store.h"
#include "stats/support/pair_consumer.h"

namespace qalt {

namespace fast {
struct Inverse;
struct InverseBound;
}  // namespace fast

class WholeInverse {
 public:
  // Formed now, on this thread, from store.CorrMatrix as it is: it serves
  // that store only while the store does not change.
  explicit WholeInverse(const MatrixStore& store);
  ~WholeInverse();
  WholeInverse(const WholeInverse&) = delete;
  WholeInverse& operator=(const WholeInverse&) = delete;

  // The one worth forming for a sweep of `store` by `engine` whose
  // enclosures are wanted too: nothing when the sweep would not form it (any
  // engine but the fast one, fewer than three variables, more than
  // kMaxMatrixOrder, a store that holds no square matrix) or memory is short.
  static std::unique_ptr<const WholeInverse> ForSweep(const MatrixStore& store, Engine engine);

  int Order() const { return order_; }
  // M's factors, X^ in their x once inverted; nothing when a pivot is zero
  // or an entry of the factors is not finite.
  const fast::Inverse* Factors() const;
  // X^'s bound; nothing when X^ has an entry that is not finite or its
  // residual is too large to bound with.
  const fast::InverseBound* Bound() const;

 private:
  struct Parts;
  int order_ = 0;
  std::unique_ptr<const Parts> parts_;
};

}  // namespace qalt
