// Determinants from ALGLIB's LU factorisation with partial pivoting, and the
// cofactors of the stored matrix built on them.
#include <algorithm>
#include <cmath>
#include <new>

#include "linalg.h"

#include "core/error.h"
#include "stats/pair_arithmetic.h"
#include "stats/pair_sweep.h"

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

TReal2DArray Minor(const TReal2DArray& M, std::int32_t order, int a, int b) {
  TReal2DArray minor;
  minor.reserve(order - 1);
  for (int row = 0; row < order; ++row) {
    if (row == a) continue;
    // The columns before b, then those after it.
    const auto first = M[row].begin();
    std::vector<double>& kept = minor.emplace_back(first, first + b);
    kept.reserve(order - 1);
    kept.insert(kept.end(), first + b + 1, first + order);
  }
  return minor;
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
    const alglib::integer_1d_array pivots = FactoriseInPlace(factors, n);
    // The same product as DeterminantFromLU, read straight from ALGLIB's
    // arrays instead of a second copy.
    return SignedDiagonalProduct([&](std::int32_t i) { return factors[i][i]; },
                                 [&](std::int32_t i) { return pivots[i]; }, n);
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
    return sign * Determinant(Minor(store.CorrMatrix, order, a, b), order - 1);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

}  // namespace qalt
