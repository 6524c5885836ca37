#include "stats/inverse/whole_inverse.h"

#include <new>
#include <optional>

#include "core/error.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt {

struct WholeInverse::Parts {
  // Each step while the one before succeeded, as the fast engine's plan and
  // exact::CertifyInverse take them.
  explicit Parts(const MatrixStore& store)
      : factors(fast::FactoriseByLu(store.CorrMatrix, store.MatrixOrder)) {
    if (factors && fast::Invert(*factors)) bound = fast::BoundInverse(*factors);
  }
  std::optional<fast::Inverse> factors;
  std::optional<fast::InverseBound> bound;
};

WholeInverse::WholeInverse(const MatrixStore& store)
    : order_(store.MatrixOrder), parts_(std::make_unique<const Parts>(store)) {}

WholeInverse::~WholeInverse() = default;

std::unique_ptr<const WholeInverse> WholeInverse::ForSweep(const MatrixStore& store, Engine engine) {
  const int order = store.MatrixOrder;
  const bool formedBySweep =
      engine == Engine::Fast && order >= 3 && order <= kMaxMatrixOrder && HoldsSquareMatrix(store);
  if (!formedBySweep) return nullptr;
  try {
    return std::make_unique<const WholeInverse>(store);
  } catch (const std::bad_alloc&) {
    return nullptr;  // short of memory: each forms its own, or fails, as without it
  }
}

const fast::Inverse* WholeInverse::Factors() const { return parts_->factors ? &*parts_->factors : nullptr; }

const fast::InverseBound* WholeInverse::Bound() const { return parts_->bound ? &*parts_->bound : nullptr; }

}  // namespace qalt
