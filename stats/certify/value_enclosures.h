#pragma once
// Enclosures of the exact partial correlations and KMO value from the double
// inverse and its certified error bound: the exact engine's first stage and
// the certificates of the machine-readable outputs take them from here.

#include <cstddef>
#include <optional>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/certify/exact_bounds.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt::exact {

// Every entry finite: only then has the matrix exact results.
bool AllFinite(const MatrixStore& store);

// Entries whose products and sums in the bounds stay far from underflow and
// overflow.
bool EntriesInBoundRange(const TReal2DArray& m, int n);

// The double inverse of the stored matrix with its certified error bound.
struct CertifiedInverse {
  fast::Inverse inverse;  // its factors released: only X^ and what the bound needs
  fast::InverseBound bound;
};
// Nothing when the matrix is outside what the bound covers.
std::optional<CertifiedInverse> CertifyInverse(const MatrixStore& store);

// p(i, j) from X^ with |X - X^| <= bound.Entry.
ValueEnclosure EncloseFromInverse(const fast::Inverse& inverse, const fast::InverseBound& bound, int i,
                                  int j);

// The diagonal of X^ and its radii, which every row of pairs reads.
struct InverseDiagonal {
  InverseDiagonal(const fast::Inverse& inverse, const fast::InverseBound& bound);
  std::vector<double> value;   // X^[j][j]
  std::vector<double> radius;  // bound.Entry(j, j)
};

// The pairs (i, j), j < i, of row i in double precision: |p(i, j) -
// estimate[j]| <= radius[j], or radius[j] is NaN where the argument in
// double does not apply (EncloseFromInverse then decides the pair).
void EncloseRowInDouble(const fast::Inverse& inverse, const fast::InverseBound& bound,
                        const InverseDiagonal& diagonal, int i, double* estimate, double* radius);

// S_r and the sum of p^2 from the enclosures of every pair, added pair by
// pair so that no enclosure needs to be kept.
class KmoEnclosure {
 public:
  void Add(double r, const ValueEnclosure& e);
  // The pairs of one row of EncloseRowInDouble whose radius is a number.
  void AddRow(const double* r, const double* estimate, const double* radius, int count);
  // Enclosed unless every r is zero and every p may be exactly zero too
  // (then S_all may be zero and the quotient undefined).
  ValueEnclosure Result() const;

 private:
  Extended sumR_ = 0, squaresLow_ = 0, squaresHigh_ = 0, squaresMid_ = 0;
  std::size_t terms_ = 0;
};

}  // namespace qalt::exact
