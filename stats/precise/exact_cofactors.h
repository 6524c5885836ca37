#pragma once
// Exact cofactors of the stored matrix, for what enclosures cannot decide
// (a singular matrix, a cofactor that is exactly zero, a value on a rendering
// boundary). Internal to the exact engine.
//
// Every double is a dyadic rational, so 2^s M is an integer matrix A for a
// large enough s, and C_M(a, b) = 2^-s(N-1) C_A(a, b): a positive factor
// that no partial correlation sees. Of A's adjugate adj = [C_A(b, a)]:
//   rank N      adj = det(A) A^-1, from the exact inverse;
//   rank N - 1  adj = lambda u w^T with A u = 0 and w^T A = 0; lambda's sign
//               comes from one nonzero cofactor's exact determinant;
//   lower rank  adj = 0.
// The class keeps one positive multiple of all cofactors: C_A itself, or
// C_A / |lambda|.

#include <vector>

#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include "core/types.h"

namespace qalt::exact {

// True when 2^s M is singular modulo a large prime: then M is almost surely
// singular, and certainly when false is nonsingular.
bool SingularModuloPrime(const TReal2DArray& m, int n);

class ExactCofactors {
 public:
  // m must be n x n with finite entries.
  ExactCofactors(const TReal2DArray& m, int n);
  ~ExactCofactors();
  ExactCofactors(const ExactCofactors&) = delete;
  ExactCofactors& operator=(const ExactCofactors&) = delete;

  // The same positive multiple of C(a, b) for every a, b.
  void Get(fmpz_t out, int a, int b) const;
  int Rank() const { return rank_; }

 private:
  void FromInverse();
  void FromNullVectors();

  int n_;
  int rank_ = 0;
  fmpz_mat_t integers_;
  fmpz_mat_t adjugate_;  // rank n: adj(A)
  std::vector<fmpz> u_;  // rank n - 1: sign(lambda) u
  std::vector<fmpz> w_;  // rank n - 1: w
};

// out = x exactly.
void SetDouble(fmpq_t out, double x);

}  // namespace qalt::exact
