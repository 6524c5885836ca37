// The reference engine's error, in the notation of fast_engine.cpp:
//
// 2. The reference engine's error. ALGLIB factorises each minor B with
//    partial pivoting after scaling it by 1/max|B|, scales U back and the
//    pivots are multiplied in extended precision. So Cref is the exact
//    cofactor of M + Delta, times (1 + theta_tot), plus an absolute term for
//    underflow in the extended product, where Delta is zero on the removed
//    row and column and |Delta| <= beta entrywise with
//       beta = mu * (u + gamma(2n+4) * g + underflow terms).
//    Here g bounds |L||U| / max|B| for the reference's own factors of the
//    minors, which cannot be observed without factorising them. Partial
//    pivoting keeps |L| <= 1; the growth of U is the one assumption: we take
//    g = 4 * (the same ratio observed in our factorisation of M, of which
//    every minor is a row and a column short) and refuse to certify anything
//    when that ratio is large. For positive definite minors eliminated
//    without interchanges |L||U| <= max|B| exactly (Cauchy-Schwarz on L D L^T).
//    Given Delta, with K = X Delta (||K|| <= kappa2, sum |eig K| <= s):
//       C(M + Delta)[a][b] / D = [adj(I + K) X][b][a]
//         = X[b][a] + sum_kl Delta[k][l] (X[b][a] X[l][k] - X[b][k] X[l][a])
//           + a remainder of second order,
//    the first-order part being Jacobi's identity for the cofactors of a
//    minor. Hence |Cref / D - X[b][a]| <= E(a, b) (ReferenceModel::Radius).
//    The remainder, with d = det(I + K) and t = tr K: adj(I + K) = d (I + K)^-1
//    and (I + K)^-1 = I - K + K^2 (I + K)^-1, so
//       adj(I + K) X - (1 + t) X + K X
//         = (d - 1 - t) X - (d - 1) K X + d K^2 (I + K)^-1 X,
//    where [K X][b][a] = e_b^T X Delta X e_a is at most beta rowAbs_b colAbs_a
//    and [K^2 (I + K)^-1 X][b][a] at most ||e_b^T X Delta|| kappa2 / (1 - kappa2)
//    ||X e_a||, with ||e_b^T X Delta|| <= min(kappa2, ||e_b^T X|| n beta). For
//    d: every eigenvalue of K has |lambda| <= kappa2 < 1/2, and log d =
//    sum log(1 + lambda) = t + R with |log(1 + z) - z| <= |z|^2 / (2 (1 - |z|))
//    and sum |lambda|^2 <= ||K||_F^2 (Schur), so with ||K||_F <= kappa2 and
//    |t| = |sum Delta[k][l] X[l][k]| <= beta sum|X| =: tau,
//       |R| <= kappa2^2 / (2 (1 - kappa2)) =: rho,   |d| <= e^(tau + rho),
//       |d - 1| <= e^(tau + rho) - 1,
//       |d - 1 - t| <= e^tau (e^rho - 1) + (e^tau - 1 - tau)
//                   <= rho e^(tau + rho) + tau^2 / 2 e^tau.
//    The cruder sum |lambda| <= sqrt(n) ||K||_F =: s gives the same with
//    tau + rho replaced by s, and |d - 1 - t| <= e^s - 1 - s <= s^2 / 2 e^s
//    (d - 1 - t is the sum of the elementary symmetric functions of the
//    eigenvalues of degree 2 and up); each bound takes the smaller of the two.
//    The same bounds keep every partial product of the reference's pivots
//    inside the extended range ((g mu)^n < 2^15300); point 5
//    (pivot_bounds.cpp) shows that its eliminations do not overflow either,
//    so on certified pairs its cofactors cannot fail.
#include "stats/engine/fast/reference_error_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "stats/support/bound_arithmetic.h"

namespace qalt::fast {
namespace {

// The growth allowance over the observed ratio, and the largest ratio
// for which anything is certified.
constexpr double kGrowthAllowance = 4;
constexpr double kLargestObservedGrowth = 0x1p10;

}  // namespace

std::optional<double> GrowthAllowance(const Inverse& factors, double largestEntry) {
  const double observed = factors.lrMax * factors.ucMax / largestEntry;
  if (!(observed <= kLargestObservedGrowth)) return std::nullopt;
  return kGrowthAllowance * std::max(1.0, observed);
}

double ReferenceBackwardError(int order, double g, double largestEntry) {
  const double n = order - 1;
  return largestEntry *
         (kUnit + Gamma(2 * n + 4, kUnit) * g * (1 + 2 * kUnit) + (n + 2) * kSubnormalUnit * (1 + g)) *
         kBoundSlack;
}

double ReferenceRoundingTheta(int order) {
  const double n = order - 1;
  // ALGLIB's scaling by 1/max|B| and back on U's diagonal (double), then the
  // product in extended.
  return (Gamma(2 * n + 2, kUnit) + static_cast<double>(Gamma(n, kUnitExt))) * kBoundSlack;
}

std::optional<double> ReferenceUnderflowOver(int order, double g, double largestEntry,
                                             double log2AbsDeltaLow) {
  const double n = order - 1;
  // At most half a subnormal per step, carried through the later pivots
  // (each at most g * mu), over |delta|.
  const Extended log2Absolute = static_cast<Extended>(std::log2(n)) - 16446 +
                                n * std::max(0.0, std::log2(g * largestEntry)) - log2AbsDeltaLow;
  const Extended absolute = std::exp2(log2Absolute);
  if (!(absolute < 1)) return std::nullopt;
  return absolute == 0 ? 0 : std::max(static_cast<double>(absolute), DBL_MIN);
}

bool WorthInverting(const Inverse& factors, double beta) {
  const double n = factors.n;
  return (n - 1) * beta / (std::sqrt(n) * factors.smallestPivot) < 2;
}

std::optional<ReferenceModel> ReferenceModel::Make(const Inverse& inverse, const InverseBound& bound,
                                                   double g, double beta, double largestEntry) {
  const int order = inverse.n;
  const double n = order - 1;  // the order of the minors
  ReferenceModel model(inverse, bound);
  model.beta_ = beta;
  const double kappa2 = bound.frobenius * n * model.beta_ * kBoundSlack;
  if (!(kappa2 < 0.5)) return std::nullopt;
  model.kappa2_ = kappa2;
  model.thetaTotal_ = ReferenceRoundingTheta(order);
  const std::optional<double> absolute = ReferenceUnderflowOver(order, g, largestEntry, bound.log2AbsDetLow);
  if (!absolute) return std::nullopt;
  model.absoluteExtended_ = *absolute;

  model.rowAbs_.assign(order, 0.0);
  model.colAbs_.assign(order, 0.0);
  std::vector<double> colSquares(order, 0.0);
  for (int c = 0; c < order; ++c) {
    const double* column = inverse.Column(c);
    double sumAbs = 0, squares = 0;
    for (int r = 0; r < order; ++r) {
      const double v = std::fabs(column[r]);
      model.rowAbs_[r] += v;
      sumAbs += v;
      squares += v * v;
    }
    model.colAbs_[c] = sumAbs;
    colSquares[c] = squares;
  }
  model.totalAbs_ = (Sum(model.rowAbs_) + bound.sumRowNorm * bound.sumColResidual) * kBoundSlack;
  model.colNorm_.resize(order);
  model.remainderRow_.resize(order);
  for (int k = 0; k < order; ++k) {
    model.rowAbs_[k] = (model.rowAbs_[k] + bound.rowNorm[k] * bound.sumColResidual) * kBoundSlack;
    model.colAbs_[k] = (model.colAbs_[k] + bound.sumRowNorm * bound.colResidual[k]) * kBoundSlack;
    model.colNorm_[k] = (std::sqrt(colSquares[k]) + bound.normRowNorm * bound.colResidual[k]) * kBoundSlack;
    // ||e_k^T X|| <= ||e_k^T X^|| ||(I + R)^-1||, as in MinorInverse.
    const double rowNorm = bound.rowNorm[k] * (1 + bound.normColResidual) * kBoundSlack;
    model.remainderRow_[k] = std::min(kappa2, rowNorm * n * beta * kBoundSlack);  // ||e_k^T X Delta||
  }
  model.SetDeterminantTerms(n);
  return model;
}

// The bounds on d = det(I + K) of the remainder (point 2): |d|, |d - 1| and
// |d - 1 - t|, each the smaller of the two; the row factors of the last
// term taken times |d| kappa2 / (1 - kappa2) once here, not per pair.
void ReferenceModel::SetDeterminantTerms(double n) {
  const double s = kappa2_ * std::sqrt(n);
  const double tau = beta_ * totalAbs_ * kBoundSlack;
  const double rho = kappa2_ * kappa2_ / (2 * (1 - kappa2_)) * kBoundSlack;
  const double logDet = std::min(s, tau + rho);
  const double secondOrderCrude = s * s / 2 * std::exp(s);
  const double secondOrderFine = rho * std::exp(tau + rho) + tau * tau / 2 * std::exp(tau);
  expm1S_ = std::expm1(logDet) * kBoundSlack;
  secondOrderS_ = std::min(secondOrderCrude, secondOrderFine) * kBoundSlack;
  const double kappaTerm = std::exp(logDet) * kappa2_ / (1 - kappa2_) * kBoundSlack;
  for (double& row : remainderRow_) row *= kappaTerm;
}

// x totalAbs + rowAbs_b colAbs_a >= sum_kl |X[b][a] X[l][k] - X[b][k] X[l][a]|.
inline double ReferenceModel::FirstOrderCoefficient(int a, int b) const {
  const double x = std::fabs(inverse_.At(b, a)) + bound_.Entry(b, a);
  return x * totalAbs_ + rowAbs_[b] * colAbs_[a];
}

// The same sum term by term, from X^: with X = X^ + F, |F| <= bound_.Entry,
//   |X[b][a] X[l][k] - X^[b][a] X^[l][k]| <= F[b][a] |X[l][k]| + |X^[b][a]| F[l][k],
//   |X[b][k] X[l][a] - X^[b][k] X^[l][a]| <= F[b][k] |X[l][a]| + |X^[b][k]| F[l][a],
// summed over k and l: F[b][a] totalAbs + |X^[b][a]| sum F + rowNorm_b
// sumColResidual colAbs_a + rowAbs_b sumRowNorm colResidual_a. Each computed
// term |fl(fl(x c) - fl(y z))| is within gamma(2) (|x c| + |y z|) of its
// exact value (and a subnormal unit per product), whose sum is at most
// FirstOrderCoefficient; the m = N^2 nonnegative terms summed in any order
// err by at most gamma(m - 1) of their exact sum. Terms with k = a or l = b
// vanish and need no exception.
double ReferenceModel::SummedFirstOrderCoefficient(int a, int b) const {
  const int order = inverse_.n;
  const double xba = inverse_.At(b, a);
  const double* columnA = inverse_.Column(a);
  // Four sums side by side, for the vector units; any order of summation
  // is covered.
  double partial[4] = {0, 0, 0, 0};
  for (int k = 0; k < order; ++k) {
    const double* column = inverse_.Column(k);
    const double xbk = column[b];
    int l = 0;
    for (; l + 4 <= order; l += 4) {
      for (int w = 0; w < 4; ++w) partial[w] += std::fabs(xba * column[l + w] - xbk * columnA[l + w]);
    }
    for (; l < order; ++l) partial[0] += std::fabs(xba * column[l] - xbk * columnA[l]);
  }
  const double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
  const double terms = static_cast<double>(order) * order;
  const double computed = sum / (1 - Gamma(terms - 1, kUnit)) +
                          Gamma(2, kUnit) * FirstOrderCoefficient(a, b) + 2 * terms * kSubnormalUnit;
  const double ours = bound_.Entry(b, a) * totalAbs_ +
                      std::fabs(xba) * bound_.sumRowNorm * bound_.sumColResidual +
                      bound_.rowNorm[b] * bound_.sumColResidual * colAbs_[a] +
                      rowAbs_[b] * bound_.sumRowNorm * bound_.colResidual[a];
  return (computed + ours) * kBoundSlack;
}

inline double ReferenceModel::RadiusWith(int a, int b, double firstOrderCoefficient) const {
  const double ours = bound_.Entry(b, a);
  const double x = std::fabs(inverse_.At(b, a)) + ours;
  const double rowColumn = rowAbs_[b] * colAbs_[a];
  const double firstOrder = beta_ * firstOrderCoefficient;
  const double secondOrder = secondOrderS_ * x + expm1S_ * beta_ * rowColumn + remainderRow_[b] * colNorm_[a];
  double error = firstOrder + secondOrder;
  error += thetaTotal_ * (x + error) + absoluteExtended_;
  return (error + ours) * kBoundSlack;
}

double ReferenceModel::Radius(int a, int b) const { return RadiusWith(a, b, FirstOrderCoefficient(a, b)); }

void ReferenceModel::RadiusRow(int a, int count, double* radii) const {
  for (int b = 0; b < count; ++b) radii[b] = Radius(a, b);
}

double ReferenceModel::TightRadius(int a, int b) const {
  return RadiusWith(a, b, std::min(FirstOrderCoefficient(a, b), SummedFirstOrderCoefficient(a, b)));
}

ReferenceModel::MinorInverseBound ReferenceModel::MinorInverse() const {
  const int order = inverse_.n;
  const Extended shrink = 1 - static_cast<Extended>(kappa2_);
  const Extended columnFactor = (1 + static_cast<Extended>(expm1S_)) / (shrink * shrink) * kBoundSlack;
  MinorInverseBound bound{bound_.frobenius / shrink * kBoundSlack, std::vector<Extended>(order),
                          std::vector<Extended>(order)};
  for (int k = 0; k < order; ++k) {
    bound.column[k] = colNorm_[k] * columnFactor;
    bound.row[k] = static_cast<Extended>(bound_.rowNorm[k]) * (1 + bound_.normColResidual) * kBoundSlack;
  }
  return bound;
}

}  // namespace qalt::fast
