#pragma once
// The cofactors of a singular (or nearly singular) matrix of rank N - 1,
// normalised by the determinant of a regular principal minor instead of
// det M. Internal to the fast engine; the argument is in
// bordered_cofactors.cpp.

#include <memory>
#include <vector>

#include "core/types.h"
#include "stats/engine/fast/normalised_cofactors.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"

namespace qalt::fast {

class BorderedCofactors final : public NormalisedCofactors {
 public:
  // The variable whose row and column border the rest, chosen from a null
  // vector of M's factors (`whole`, when M could be factorised): the one
  // whose principal minor is largest.
  static int ChooseBorder(const Inverse* whole);

  // Nothing when the minor without row and column k, or anything built on
  // it, is outside what the bounds cover. `whole`: M's factors, for the
  // growth they show.
  static std::unique_ptr<BorderedCofactors> Make(const TReal2DArray& m, int order, int k, double largestEntry,
                                                 const Inverse* whole);

  CofactorEstimate Estimate(int a, int b) const override;
  bool StructurallyZero(int, int) const override { return false; }
  bool ZeroSafe(int, int) const override { return false; }

 private:
  BorderedCofactors() = default;
  int Inner(int v) const { return v < k_ ? v : v - 1; }  // v's index in B

  int k_ = 0;
  int n_ = 0;  // the order of B
  Inverse factors_;
  InverseBound bound_;
  std::vector<double> y_, z_;     // ours, y^ = Y^ u and z^ = w^T Y^
  std::vector<double> dy_, dz_;   // >= |y - y^|, |z - z^|
  std::vector<double> colNorm_;   // >= ||Y e_a||
  std::vector<double> rowNorm_;   // >= ||e_b^T Y||
  double schur_ = 0;              // >= |s|
  double normY_ = 0;              // >= ||Y||_2
  double normy_ = 0, normz_ = 0;  // >= ||y||, ||z||
  double perturbation_ = 0;       // sigma / nu = sqrt(n) n beta
  double inverseLimit_ = 0;       // the largest ||(M_ab + Delta)^-1|| that keeps every pivot
  double thetaTotal_ = 0;
  double absolute_ = 0;  // the reference's absolute term over |det B|
};

}  // namespace qalt::fast
