#pragma once
// Minors whose elimination by the reference cannot meet a pivot whose
// reciprocal overflows, so that a cofactor of theirs can be relied on.
// Internal to the fast engine; the argument is in pivot_bounds.cpp.

#include <cmath>
#include <vector>

#include "core/types.h"
#include "stats/lu_inverse.h"
#include "stats/reference_error_model.h"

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
    // In double first, with a margin beyond every rounding of both tests:
    // where it holds, so does the test in extended below.
    const double apartDouble = std::fabs(inverse_.At(b, a)) - radius;
    if (apartDouble >= 0x1p-900 &&
        columnOverRoom_[a] * rowDouble_[b] * (1 + 0x1p-47) <= apartDouble * (1 - 0x1p-47)) {
      return true;
    }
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
  // bound_.column[a] / room_ and bound_.row[b] in double, each within a unit
  // of 2^-53; infinite where that is not a normal double far from the ends
  // of its range (then only the test in extended decides).
  std::vector<double> columnOverRoom_;
  std::vector<double> rowDouble_;
  std::vector<bool> apart_;
  // For r and c in A (the variables not apart), with l the last of A:
  std::vector<bool> withoutLast_;      // [r]: SafeMinor(r, l)
  bool everyRowWithoutLast_ = true;    // withoutLast_ for every r
  std::vector<bool> everyRowWithout_;  // [c]: SafeMinor(r, c) for every r
};

}  // namespace qalt::fast
