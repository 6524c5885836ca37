// Determinants from ALGLIB's LU factorisation with partial pivoting, and the
// cofactors of the stored matrix built on them.
#include <algorithm>
#include <cmath>
#include <new>

#include "linalg.h"

#include "core/error.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_arithmetic.h"

namespace qalt {
namespace {

// The product of U's diagonal in extended precision, a factor at a time in
// row order, negated once for every row interchange (Pivots[i] != i).
template <class Diagonal, class Pivot>
Extended SignedDiagonalProduct(Diagonal diagonal, Pivot pivot, std::int32_t n) {
  Extended product = 1;
  int sign = 1;
  for (std::int32_t i = 0; i < n; ++i) {
    product = CheckedResult(product * static_cast<Extended>(diagonal(i)));
    if (pivot(i) != i) sign = -sign;
  }
  return sign * product;
}

alglib::real_2d_array DeepCopy(const TReal2DArray& A, std::int32_t n) {
  alglib::real_2d_array copy;
  copy.setlength(n, n);
  for (std::int32_t i = 0; i < n; ++i) std::copy_n(A[i].begin(), n, copy[i]);
  return copy;
}

// The minor without row a and column b, copied once, straight into ALGLIB's
// array: every worker of the reference method holds one at a time, so an
// intermediate copy would double the memory the workers keep.
alglib::real_2d_array MinorCopy(const TReal2DArray& M, std::int32_t order, int a, int b) {
  alglib::real_2d_array minor;
  minor.setlength(order - 1, order - 1);
  for (int row = 0, kept = 0; row < order; ++row) {
    if (row == a) continue;
    const double* source = M[row].data();
    double* target = minor[kept++];
    // The columns before b, then those after it.
    std::copy_n(source, b, target);
    std::copy(source + b + 1, source + order, target + b);
  }
  return minor;
}

// An overflow anywhere inside the factorisation leaves an infinity or a NaN
// in its output (neither can vanish again short of a division by an
// infinite pivot, which stays on the diagonal), so one look at every entry
// finds it.
bool AllFinite(const alglib::real_2d_array& factors, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double* row = factors[i];
    if (!std::all_of(row, row + n, [](double x) { return std::isfinite(x); })) return false;
  }
  return true;
}

// A = P*L*U in place; Pivots[i] is the row interchanged with row i at step i.
alglib::integer_1d_array FactoriseInPlace(alglib::real_2d_array& A, std::int32_t n) {
  alglib::integer_1d_array pivots;
  try {
    alglib::rmatrixlu(A, n, n, pivots);
  } catch (const alglib::ap_error&) {
    // The arguments are valid by construction: only an allocation fails.
    throw OutOfMemoryError();
  }
  if (!AllFinite(A, n)) throw FloatOverflowError();
  return pivots;
}

// A non-finite entry would leave the factorisation non-finite too.
Extended CheckedEntry(double entry) {
  if (!std::isfinite(entry)) throw FloatOverflowError();
  return entry;
}

// ALGLIB factorises `factors` in place; the same product as
// DeterminantFromLU, read straight from its arrays instead of a second copy.
Extended DeterminantInPlace(alglib::real_2d_array& factors, std::int32_t n) {
  const alglib::integer_1d_array pivots = FactoriseInPlace(factors, n);
  return SignedDiagonalProduct([&](std::int32_t i) { return factors[i][i]; },
                               [&](std::int32_t i) { return pivots[i]; }, n);
}

}  // namespace

Extended DeterminantFromLU(const TReal2DArray& A, const TInteger1DArray& Pivots, std::int32_t n) {
  return SignedDiagonalProduct([&](std::int32_t i) { return A[i][i]; },
                               [&](std::int32_t i) { return Pivots[i]; }, n);
}

Extended Determinant(const TReal2DArray& A, std::int32_t n) {
  // ALGLIB refuses an empty matrix; the empty product is 1.
  if (n <= 0) return 1;
  // A 1 x 1 matrix is its own LU factorisation. ALGLIB would scale it by the
  // reciprocal of its largest entry and back, which can move the entry by an
  // ulp, or overflow when the entry is subnormal.
  if (n == 1) return CheckedEntry(A[0][0]);
  try {
    alglib::real_2d_array factors = DeepCopy(A, n);
    return DeterminantInPlace(factors, n);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

Extended Cofactor(const MatrixStore& store, std::uint8_t a, std::uint8_t b) {
  const std::int32_t order = store.MatrixOrder;
  if (order < 2 || order > kMaxMatrixOrder || a >= order || b >= order || !HoldsSquareMatrix(store)) {
    throw RangeCheckError();
  }
  const Extended sign = (a + b) % 2 == 0 ? 1.0L : -1.0L;
  try {
    // A 1 x 1 minor is its own determinant (see Determinant).
    if (order == 2) return sign * CheckedEntry(store.CorrMatrix[1 - a][1 - b]);
    alglib::real_2d_array minor = MinorCopy(store.CorrMatrix, order, a, b);
    return sign * DeterminantInPlace(minor, order - 1);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace qalt
