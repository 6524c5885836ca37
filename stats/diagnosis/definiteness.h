#pragma once
// How far a symmetric matrix is from positive definite: its smallest
// eigenvalue, and the smallest group of variables whose own sub-matrix is
// already indefinite.

#include <optional>
#include <vector>

#include "stats/diagnosis/dependence.h"

namespace qalt {

// A principal sub-matrix that is not positive semidefinite on its own.
struct BreakingMinor {
  std::vector<int> variables;  // 1, 2 or 3 variables, ascending, from 0
  Extended determinant = 0;    // negative; of `s` as scaled for the search
};

// The smallest eigenvalue of the symmetric matrix `s`; none when the
// eigensolver does not converge.
std::optional<Extended> SmallestEigenvalue(const ExtendedMatrix& s);

// Orders above this are not searched for 3 x 3 sub-matrices.
inline constexpr int kMaxMinorSearchOrder = 256;

// The smallest principal sub-matrix of one, two or three variables whose
// determinant is negative beyond rounding (of those the most negative, the
// first in variable order on a tie); none when every one of them is
// positive semidefinite or the order is above kMaxMinorSearchOrder.
std::optional<BreakingMinor> SmallestBreakingMinor(const ExtendedMatrix& s);

}  // namespace qalt
