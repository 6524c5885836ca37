#pragma once
// Bounds on X - X^ (the inverse against its computed value) and on det M,
// from the observed factors. Internal to stats.

#include <optional>
#include <vector>

#include "stats/inverse/lu_inverse.h"

namespace qalt::fast {

struct InverseBound {
  std::vector<double> rowNorm;      // ||X^[k][:]||_2
  std::vector<double> colResidual;  // rho_c / (1 - theta)
  double sumRowNorm = 0;
  double sumColResidual = 0;
  double normRowNorm = 0;      // ||rowNorm||_2
  double normColResidual = 0;  // ||colResidual||_2
  double frobenius = 0;        // >= ||X||_F >= ||X||_2
  int detSign = 1;
  double log2AbsDetLow = 0;  // log2 |D| lies in [low, high]
  double log2AbsDetHigh = 0;

  // |X - X^|[k][c]
  double Entry(int k, int c) const { return rowNorm[k] * colResidual[c]; }
};

// Nothing when the residual of X^ or of the factors is too large to bound
// anything with (theta or eta not below 1/2), or when log2 |D| is not finite.
std::optional<InverseBound> BoundInverse(const Inverse& inverse);

}  // namespace qalt::fast
