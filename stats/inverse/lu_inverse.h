#pragma once
// The fast engine's dense kernel: the LU factorisation of the whole matrix
// with partial pivoting, the inverse from its factors, and what the error
// bounds need to know of both. Internal to stats.
//
// PM = L U is factorised in double with partial pivoting, and each column
// of X^ (the computed M^-1) solves L U x = P e_c by two triangular solves
// (split in halves, the rest in matrix products), all by the kernels of
// dense_kernels.h, whose results are the same bits on every processor.
// Alongside, rowSumL and colMaxU bound |L||U| entrywise by
// rowSumL[k] * colMaxU[l], which the bound on the inverse (inverse_bound.h)
// and the growth assumed for the reference's factors
// (reference_error_model.h) are built on. Both arrays are column-major, as
// the kernels keep them.

#include <cstddef>
#include <optional>
#include <vector>

#include "core/types.h"

namespace qalt::fast {

struct Inverse {
  int n = 0;
  std::vector<double> lu;       // L below the diagonal, U on and above, column-major
  std::vector<int> perm;        // row k of PM is row perm[k] of M
  std::vector<double> rowSumL;  // 1 + sum over m < k of |L[k][m]|
  std::vector<double> colMaxU;  // max over m <= l of |U[m][l]|
  double lrMax = 0;             // the largest of rowSumL
  double ucMax = 0;             // the largest of colMaxU
  double smallestPivot = 0;     // min |U[k][k]|
  int detSign = 1;              // sign of det(P) * prod U[k][k]
  double log2AbsDet = 0;        // sum of log2 |U[k][k]|
  std::vector<double> x;        // X^, column-major, once inverted

  double At(int r, int c) const { return x[static_cast<std::size_t>(c) * n + r]; }
  const double* Column(int c) const { return &x[static_cast<std::size_t>(c) * n]; }
};

// The factors of the n x n matrix m and what they show; nothing when a pivot
// is zero or an entry of the factors is not finite.
std::optional<Inverse> FactoriseByLu(const TReal2DArray& m, int n);
// Fills f.x with X^ from the factors; false when an entry is not finite.
bool Invert(Inverse& f);

}  // namespace qalt::fast
