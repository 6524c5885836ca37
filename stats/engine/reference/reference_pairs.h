#pragma once
// The reference method's partial correlation of chosen pairs: each of the
// three cofactors from its own factorised minor, computed ahead on worker
// threads in the order of first use, the diagonal ones kept for later pairs
// (which gives the same values as computing them again). Both engines take
// every reference value from here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/cancellation.h"
#include "stats/support/sweep_order.h"

namespace qalt {

class ReferencePairs {
 public:
  // At most `threads` workers (1 or 0: every cofactor on the calling thread).
  // The store must not change while this lives. Once `cancel` is set,
  // Partial throws Cancelled.
  ReferencePairs(const MatrixStore& store, unsigned threads, const CancelToken* cancel = nullptr);

  // The pairs Partial will be asked for next, in that order; work scheduled
  // before and not taken yet is dropped.
  void Expect(const std::vector<SweepPair>& pairs);
  // p(i, j) as the reference engine computes it, failures included.
  Extended Partial(SweepPair pair);

 private:
  using CofactorIndex = std::pair<std::uint8_t, std::uint8_t>;

  Extended Next() { return pool_->Take(taken_++); }

  const MatrixStore& store_;
  const unsigned threads_;
  const CancelToken* const cancel_;
  std::vector<std::optional<Extended>> diagonal_;
  std::vector<CofactorIndex> cofactors_;
  std::unique_ptr<AheadPool> pool_;  // after cofactors_: it reads them
  std::size_t taken_ = 0;
};

}  // namespace qalt
