#pragma once
// The inverse's error bound from its observed residual, for the exact
// engine and the certificates above 256 variables. Internal to the layer.
//
// BoundInverse bounds ||M X^ e_c - e_c|| from the factors' backward error, a
// bound that grows with 3N roundings of every product of |L||U|: at 4096
// variables about 1e-6 for a column whose actual residual is 1e-14, wide
// enough to leave a hundred thousand pairs open. The residual itself,
// computed in double with a fixed summation tree of a few dozen roundings
// per term and bounded by its own rounding error, is some thousand times
// tighter, for one product M X^.

#include "core/types.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt::exact {

// `bound` with each column's residual replaced by the observed one wherever
// that is smaller: still |X - X^|[k][c] <= Entry(k, c) for the stored
// matrix `m` of order inverse.n. The same result on any processor and any
// number of threads.
fast::InverseBound TightenedByResiduals(const TReal2DArray& m, const fast::Inverse& inverse,
                                        const fast::InverseBound& bound);

}  // namespace qalt::exact
