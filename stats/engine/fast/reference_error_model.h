#pragma once
// The reference engine's error on each cofactor, as a bound on how far its
// normalised cofactor Cref(a, b) / D may be from our X^[b][a]. Internal to
// the fast engine; the argument is in reference_error_model.cpp.

#include <optional>
#include <vector>

#include "core/types.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt::fast {

// The bound g on |L||U| / max|B| assumed for the reference's factors of
// every minor, from what our factorisation of M shows; nothing when that is
// too large to certify anything with.
std::optional<double> GrowthAllowance(const Inverse& factors, double largestEntry);

// beta: the entrywise backward error of the reference's factorisation of a
// minor of order n: ALGLIB's scaling, gamma(2n+4) |L||U| and underflow.
double ReferenceBackwardError(int order, double g, double largestEntry);

// theta_tot: the relative rounding of ALGLIB's scaling and its product of
// the pivots, for minors of order `order` - 1.
double ReferenceRoundingTheta(int order);

// A bound on the absolute term of the reference's product (underflow, at
// most half a subnormal per step carried through the later pivots) over
// |delta| >= 2^log2AbsDeltaLow; nothing when it is not below 1.
std::optional<double> ReferenceUnderflowOver(int order, double g, double largestEntry,
                                             double log2AbsDeltaLow);

// Before inverting: the Schur complement at step k has a column of norm at
// most sqrt(N) |U[k][k]|, and its inverse is a block of (PM)^-1, so
// ||X||_2 >= 1 / (sqrt(N) min |U[k][k]|). When that alone puts kappa2 (see
// ReferenceModel) far beyond 1/2, the inverse cannot help.
bool WorthInverting(const Inverse& factors, double beta);

class ReferenceModel {
 public:
  static std::optional<ReferenceModel> Make(const Inverse& inverse, const InverseBound& bound, double g,
                                            double beta, double largestEntry);

  // A bound on |Cref(a, b) / D - X^[b][a]|: the reference's error and ours.
  double Radius(int a, int b) const;
  // radii[b] = Radius(a, b) for b < count, in one pass.
  void RadiusRow(int a, int count, double* radii) const;
  // The same, at most Radius, with its first-order term summed entry by
  // entry (a sweep over X^), for the cofactors that Radius leaves too wide.
  double TightRadius(int a, int b) const;
  // For the minor B without row a and column b (point 5, pivot_bounds.cpp):
  //   ||(B + Delta)^-1||_2 <= whole + column[a] row[b] / (|X^[b][a]| - Radius(a, b))
  // where the difference is positive. In extended: the norms of a row and a
  // column of X may each approach the double limit.
  struct MinorInverseBound {
    Extended whole;                // ||X|| / (1 - kappa2)
    std::vector<Extended> column;  // ||X e_a|| |det(I + K)| / (1 - kappa2)^2
    std::vector<Extended> row;     // ||e_b^T X||
  };
  MinorInverseBound MinorInverse() const;

 private:
  ReferenceModel(const Inverse& inverse, const InverseBound& bound) : inverse_(inverse), bound_(bound) {}
  void SetDeterminantTerms(double n);
  double FirstOrderCoefficient(int a, int b) const;
  double SummedFirstOrderCoefficient(int a, int b) const;
  double RadiusWith(int a, int b, double firstOrderCoefficient) const;

  const Inverse& inverse_;
  const InverseBound& bound_;
  std::vector<double> rowAbs_;   // >= sum_k |X[b][k]|
  std::vector<double> colAbs_;   // >= sum_l |X[l][a]|
  std::vector<double> colNorm_;  // >= ||X[:][a]||_2
  double totalAbs_ = 0;          // >= sum |X|
  // >= |det(I + K)| kappa2 / (1 - kappa2) ||e_b^T X Delta||_2
  std::vector<double> remainderRow_;
  double beta_ = 0;
  double kappa2_ = 0;        // >= ||X Delta||_F and ||Delta X||_F
  double expm1S_ = 0;        // >= |det(I + K) - 1|
  double secondOrderS_ = 0;  // >= |det(I + K) - 1 - tr K|
  double thetaTotal_ = 0;
  double absoluteExtended_ = 0;
};

}  // namespace qalt::fast
