#pragma once
// Minors whose elimination by the reference cannot meet a pivot whose
// reciprocal overflows, so that a cofactor of theirs can be relied on.
// Internal to the fast engine; the argument is in pivot_bounds.cpp.

#include <cmath>
#include <vector>

#include "core/types.h"
#include "stats/engine/fast/reference_error_model.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt::fast {

class SafeEliminations {
 public:
  SafeEliminations(const TReal2DArray& m, const Inverse& inverse, const ReferenceModel& model,
                   double largestEntry);

  // The bound of point 5 (pivot_bounds.cpp): no pivot of the reference's elimination of the
  // minor without row a and column b is small enough for its reciprocal to
  // overflow. `radius` is Radius(a, b). Without a division, as it is asked
  // for every pair.
  bool Safe(int a, int b, double radius) const {
    // In double first: at least enoughApart_ apart, the largest column
    // and row pass the test below, and so then does every pair.
    if (std::fabs(inverse_.At(b, a)) - radius >= enoughApart_) return true;
    const Extended apart = std::fabs(inverse_.At(b, a)) - static_cast<Extended>(radius);
    return apart > 0 && bound_.column[a] * bound_.row[b] <= room_ * apart;
  }
  // The same for an exact zero C(a, b), a != b, by the structure of the
  // variables standing apart.
  bool ZeroSafe(int a, int b) const {
    if (apart_[a]) return apart_[b] ? everyRowWithoutLast_ : everyRowWithout_[b];
    return apart_[b] && withoutLast_[a];
  }

 private:
  bool SafeMinor(int a, int b) const { return Safe(a, b, model_.Radius(a, b)); }

  const Inverse& inverse_;
  const ReferenceModel& model_;
  const ReferenceModel::MinorInverseBound bound_;
  // What the rank-one term may take of the largest ||(B + Delta)^-1|| that
  // keeps every pivot, at least (1 - u) / (mu sqrt(n) ||(B + Delta)^-1||),
  // at 2^-1022 or above.
  Extended room_;
  // At least max column * max row / room_, with a margin of 2^-40 of itself
  // beyond every rounding of both tests, and at least 2^-1000 (infinite
  // where no such double exists): a difference |X^[b][a]| - radius this
  // large, whose rounding errs by a unit of 2^-53, certainly passes the
  // test in extended.
  double enoughApart_ = INFINITY;
  std::vector<bool> apart_;
  // For r and c in A (the variables not apart), with l the last of A:
  std::vector<bool> withoutLast_;      // [r]: SafeMinor(r, l)
  bool everyRowWithoutLast_ = true;    // withoutLast_ for every r
  std::vector<bool> everyRowWithout_;  // [c]: SafeMinor(r, c) for every r
};

}  // namespace qalt::fast
