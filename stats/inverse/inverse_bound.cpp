// Our inverse's error, in the notation of fast_engine.cpp:
//
// 1. Our inverse. PM = L U is factorised in double with partial pivoting and
//    each column of X^ solves L U x = P e_c by two triangular solves. With
//    the kernel's bounds (lu_inverse.cpp: gamma(n + 1) for the factors and
//    for each solve) the column solves (PM - E + dL U + L dU + dL dU) x = P e_c,
//    so per column the backward error is |dM_c| <= ((1 + gamma(n + 1))^3 - 1)
//    |L||U| <= gamma(3N+4) |L||U| (plus at most a few subnormal units per
//    operation for underflow), and |L||U| is bounded
//    entrywise by rowSumL[k] * colMaxU[l], both observed. So the residual
//    R = M X^ - I has columns with ||R e_c|| <= rho_c, and with
//    theta >= ||R||_F < 1/2: X = X^ (I + R)^-1, hence
//       |X - X^|[k][c] <= ||X^[k][:]|| * rho_c / (1 - theta)        (F below).
//    The sign of D is that of det(L U) times the permutation's: with
//    ||dM_LU|| * ||X|| < 1/2 no eigenvalue of I - (L U)^-1 dM_LU reaches 0.
#include "stats/inverse/inverse_bound.h"

#include <cmath>

#include "stats/support/bound_arithmetic.h"

namespace qalt::fast {

std::optional<InverseBound> BoundInverse(const Inverse& inverse) {
  const int n = inverse.n;
  const double lrMax = inverse.lrMax;
  const double ucMax = inverse.ucMax;
  const double gamma = Gamma(3.0 * n + 4, kUnit);

  // Column sums of |X^| and of colMaxU-weighted |X^|, and row norms.
  std::vector<double> colAbs(n, 0.0), colWeighted(n, 0.0), rowSquared(n, 0.0);
  InverseBound bound;
  const double* colMaxU = inverse.colMaxU.data();
  for (int c = 0; c < n; ++c) {
    const double* column = inverse.Column(c);
    double sumAbs = 0, weighted = 0;
    for (int r = 0; r < n; ++r) {
      const double v = std::fabs(column[r]);
      sumAbs += v;
      weighted += colMaxU[r] * v;
      rowSquared[r] += v * v;
    }
    colAbs[c] = sumAbs;
    colWeighted[c] = weighted;
  }
  bound.rowNorm.resize(n);
  double frobeniusSquared = 0;
  for (int r = 0; r < n; ++r) {
    bound.rowNorm[r] = std::sqrt(rowSquared[r]);
    frobeniusSquared += rowSquared[r];
  }

  // rho_c >= ||(M X^ - I) e_c||_2, the relative part from the backward error
  // and an absolute part for underflow of the products.
  std::vector<double> rho(n);
  for (int c = 0; c < n; ++c) {
    const double underflow = 0x1p-1070 * n * (1 + lrMax) * (1 + ucMax) * (1 + colAbs[c]);
    rho[c] = std::sqrt(static_cast<double>(n)) * (gamma * lrMax * colWeighted[c] + underflow) * kBoundSlack;
  }
  const double theta = Norm2(rho) * kBoundSlack;
  if (!(theta < 0.5)) return std::nullopt;
  bound.colResidual.resize(n);
  for (int c = 0; c < n; ++c) bound.colResidual[c] = rho[c] / (1 - theta) * kBoundSlack;

  bound.sumRowNorm = Sum(bound.rowNorm);
  bound.sumColResidual = Sum(bound.colResidual);
  bound.normRowNorm = Norm2(bound.rowNorm);
  bound.normColResidual = Norm2(bound.colResidual);
  bound.frobenius = (std::sqrt(frobeniusSquared) + bound.normRowNorm * bound.normColResidual) * kBoundSlack;

  // ||PM - L U||_F, then the determinant's sign and magnitude.
  const double luResidual = (Gamma(n, kUnit) * Norm2(inverse.rowSumL) * Norm2(inverse.colMaxU) +
                             static_cast<double>(n) * n * kSubnormalUnit * (1 + ucMax)) *
                            kBoundSlack;
  const double eta = bound.frobenius * luResidual;
  if (!(eta < 0.5)) return std::nullopt;
  const double kappa = eta / (1 - eta) * kBoundSlack;
  bound.detSign = inverse.detSign;
  const double margin = 1e-6 + 1e-12 * std::fabs(inverse.log2AbsDet);
  bound.log2AbsDetLow = inverse.log2AbsDet + n * std::log1p(-kappa) / std::log(2.0) - margin;
  bound.log2AbsDetHigh = inverse.log2AbsDet + n * std::log1p(kappa) / std::log(2.0) + margin;
  if (!std::isfinite(bound.log2AbsDetLow) || !std::isfinite(bound.log2AbsDetHigh)) return std::nullopt;
  return bound;
}

}  // namespace qalt::fast
