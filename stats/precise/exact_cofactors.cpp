#include "stats/precise/exact_cofactors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

namespace qalt::exact {
namespace {

// The smallest s >= 0 that makes 2^s x an integer for every entry.
long IntegerScale(const TReal2DArray& m, int n) {
  long scale = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const double x = m[r][c];
      if (x == 0) continue;
      int exponent = 0;
      const double fraction = std::frexp(x, &exponent);
      // x = fraction * 2^exponent with 53 fraction bits; the lowest set bit
      // decides how far x is from an integer.
      auto bits = static_cast<long long>(std::ldexp(fraction, std::numeric_limits<double>::digits));
      int lowest = exponent - std::numeric_limits<double>::digits;
      while (bits % 2 == 0) bits /= 2, ++lowest;
      scale = std::max(scale, static_cast<long>(-lowest));
    }
  }
  return scale;
}

// The index of v's first nonzero entry.
int FirstNonZero(const std::vector<fmpz>& v) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (!fmpz_is_zero(&v[k])) return static_cast<int>(k);
  }
  return -1;
}

// Column 0 of a null-space basis of `a` (whose nullity is 1).
std::vector<fmpz> NullVector(const fmpz_mat_t a, int n) {
  fmpz_mat_t basis;
  fmpz_mat_init(basis, n, n);
  fmpz_mat_nullspace(basis, a);
  std::vector<fmpz> v(n);
  for (int k = 0; k < n; ++k) {
    fmpz_init(&v[k]);
    fmpz_set(&v[k], fmpz_mat_entry(basis, k, 0));
  }
  fmpz_mat_clear(basis);
  return v;
}

// out = 2^s m, the integer matrix of m's cofactors up to a positive factor.
void SetIntegerMatrix(fmpz_mat_t out, const TReal2DArray& m, int n) {
  const long scale = IntegerScale(m, n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) fmpz_set_d_2exp(fmpz_mat_entry(out, r, c), m[r][c], scale);
  }
}

}  // namespace

bool SingularModuloPrime(const TReal2DArray& m, int n) {
  fmpz_mat_t integers;
  fmpz_mat_init(integers, n, n);
  SetIntegerMatrix(integers, m, n);
  nmod_mat_t reduced;
  nmod_mat_init(reduced, n, n, n_nextprime(UWORD(1) << 62, 1));
  fmpz_mat_get_nmod_mat(reduced, integers);
  const bool singular = nmod_mat_rank(reduced) < n;
  nmod_mat_clear(reduced);
  fmpz_mat_clear(integers);
  return singular;
}

ExactCofactors::ExactCofactors(const TReal2DArray& m, int n) : n_(n) {
  fmpz_mat_init(integers_, n, n);
  fmpz_mat_init(adjugate_, 0, 0);
  SetIntegerMatrix(integers_, m, n);
  rank_ = static_cast<int>(fmpz_mat_rank(integers_));
  if (rank_ == n) {
    FromInverse();
  } else if (rank_ == n - 1) {
    FromNullVectors();
  }
}

ExactCofactors::~ExactCofactors() {
  for (fmpz& x : u_) fmpz_clear(&x);
  for (fmpz& x : w_) fmpz_clear(&x);
  fmpz_mat_clear(adjugate_);
  fmpz_mat_clear(integers_);
}

void ExactCofactors::FromInverse() {
  fmpz_t det, den;
  fmpz_init(det);
  fmpz_init(den);
  fmpz_mat_det(det, integers_);
  fmpz_mat_clear(adjugate_);
  fmpz_mat_init(adjugate_, n_, n_);
  fmpz_mat_inv(adjugate_, den, integers_);  // A^-1 = adjugate_ / den
  for (int r = 0; r < n_; ++r) {
    for (int c = 0; c < n_; ++c) {
      fmpz* entry = fmpz_mat_entry(adjugate_, r, c);
      fmpz_mul(entry, entry, det);
      fmpz_divexact(entry, entry, den);
    }
  }
  fmpz_clear(det);
  fmpz_clear(den);
}

void ExactCofactors::FromNullVectors() {
  fmpz_mat_t transposed;
  fmpz_mat_init(transposed, n_, n_);
  fmpz_mat_transpose(transposed, integers_);
  u_ = NullVector(integers_, n_);
  w_ = NullVector(transposed, n_);
  fmpz_mat_clear(transposed);
  // C_A(a, b) = lambda u_b w_a for a with w_a != 0 and b with u_b != 0: the
  // minor's exact determinant gives lambda's sign.
  const int a = FirstNonZero(w_);
  const int b = FirstNonZero(u_);
  fmpz_mat_t minor;
  fmpz_mat_init(minor, n_ - 1, n_ - 1);
  for (int r = 0, k = 0; r < n_; ++r) {
    if (r == a) continue;
    for (int c = 0, l = 0; c < n_; ++c) {
      if (c == b) continue;
      fmpz_set(fmpz_mat_entry(minor, k, l++), fmpz_mat_entry(integers_, r, c));
    }
    ++k;
  }
  fmpz_t det;
  fmpz_init(det);
  fmpz_mat_det(det, minor);
  fmpz_mat_clear(minor);
  int lambdaSign = fmpz_sgn(det) * fmpz_sgn(&u_[b]) * fmpz_sgn(&w_[a]);
  if ((a + b) % 2 == 1) lambdaSign = -lambdaSign;
  fmpz_clear(det);
  if (lambdaSign < 0) {
    for (fmpz& x : u_) fmpz_neg(&x, &x);
  }
}

void ExactCofactors::Get(fmpz_t out, int a, int b) const {
  if (rank_ == n_) {
    fmpz_set(out, fmpz_mat_entry(adjugate_, b, a));
  } else if (rank_ == n_ - 1 && n_ > 1) {
    fmpz_mul(out, &u_[b], &w_[a]);
  } else {
    fmpz_zero(out);
  }
}

// out = x exactly.
void SetDouble(fmpq_t out, double x) {
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  fmpz_set_d(fmpq_numref(out), std::ldexp(fraction, 53));
  fmpz_one(fmpq_denref(out));
  if (exponent >= 53) {
    fmpq_mul_2exp(out, out, static_cast<ulong>(exponent - 53));
  } else {
    fmpq_div_2exp(out, out, static_cast<ulong>(53 - exponent));
  }
}

}  // namespace qalt::exact
