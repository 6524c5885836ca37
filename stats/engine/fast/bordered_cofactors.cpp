// The cofactors of a matrix of rank N - 1, in the notation of fast_engine.cpp:
//
// 6. A singular M. Where M is singular or too close to it for point 1, its
//    cofactors are normalised by delta = det B instead of D, for B the
//    principal minor without row and column k (order n = N - 1), regular
//    when M has rank N - 1 and k is chosen well (ChooseBorder). With k
//    placed last, M = [[B, u], [w^T, d]], Y = B^-1, y = Y u, z^T = w^T Y and
//    the Schur complement s = d - w^T Y u (det M = s det B, ~0 here):
//       adj(M) / det B = [[s Y + y z^T, -y], [-z^T, 1]],
//    which for s != 0 is s M^-1 by the bordered inverse, and holds at s = 0
//    too, both sides being polynomials in d. A symmetric permutation keeps
//    every cofactor in its place, so, indexing B by the other variables:
//       C(a, b) / delta = s Y[b][a] + y_b z_a,  C(k, b) / delta = -y_b,
//       C(a, k) / delta = -z_a,                 C(k, k) / delta = 1.
//    Ours: Y^ with point 1's bound applied to B, y^ = fl(Y^ u), z^ = fl(w^T
//    Y^), each entry a recursive sum of n products, so
//       |y - y^|_b <= rowNorm_b sum_c colResidual_c |u_c| + gamma(n) (|Y^||u|)_b,
//    the same for z by columns (and n subnormal units for underflow), and
//    |s| <= |s^| + sum_c |z - z^|_c |u_c| + gamma(n + 1) (|d| + sum_c |z^_c u_c|)
//    for s^ = fl(d - sum_c z^_c u_c). The value handed to the planner is
//    fl(y^_b z^_a) (or -y^_b, -z^_a, 1), the s Y[b][a] term going to the radius.
//
//    The reference. As in point 2, Cref(a, b) = (1 + theta_tot) det(M_ab +
//    Delta) plus the underflow term, M_ab the minor without row a and column
//    b, |Delta| <= beta entrywise (the growth g taken from both B's factors
//    and M's). Now det(M_ab + Delta) = det M_ab det(I + K), K = M_ab^-1
//    Delta, ||K||_F <= nu ||Delta||_F <= nu n beta for nu >= ||M_ab^-1||_2;
//    the eigenvalues of K have sum |lambda| <= sqrt(n) ||K||_F =: sigma, so
//    |det(I + K) - 1| <= e^sigma - 1 and
//       |Cref / delta - C / delta| <= |C / delta| ((1 + theta_tot) e^sigma - 1)
//                                     + (the underflow term) / |delta|.
//    nu comes from the same quantities, with |C(a, b) / delta| certainly
//    positive (then M_ab is regular):
//    - a = b = k: M_kk = B, nu = ||Y||.
//    - a = k, b != k: M_kb is, up to the order of its columns, B with column b
//      replaced by u, B + (u - B e_b) e_b^T, whose inverse (Sherman-Morrison)
//      is Y - (y - e_b) e_b^T Y / y_b: nu = ||Y|| + (||y|| + 1) ||e_b^T Y|| / |y_b|.
//    - b = k, a != k: B with row a replaced by w^T, inverse Y - Y e_a (z - e_a)^T
//      / z_a: nu = ||Y|| + ||Y e_a|| (||z|| + 1) / |z_a|.
//    - a, b != k: the inverse of a submatrix (point 5) applied to s M^-1 = A,
//      the block matrix above, gives M_ab^-1 = G / A[b][a], the 2 x 2 minors
//      of A divided by s exactly as polynomials; G, indexed as M_ab^-1 (rows
//      but b, columns but a, k last):
//        G_lm = s (Y_lm Y_ba - Y_la Y_bm) + y_b z_a Y_lm + Y_ba y_l z_m
//               - y_b Y_la z_m - z_a y_l Y_bm,
//        G_lk = y_b Y_la - Y_ba y_l,  G_km = z_a Y_bm - Y_ba z_m,  G_kk = Y_ba,
//      and ||G||_2 is at most the sum of the norms of its terms, a block's
//      norm being at most its matrix's.
//    Here ||Y|| <= the Frobenius bound of point 1, ||e_b^T Y|| <= ||e_b^T Y^||
//    (1 + ||colResidual||), ||Y e_a|| <= ||Y^ e_a|| + ||rowNorm|| colResidual_a.
//    Point 5 carries over: ||(M_ab + Delta)^-1|| <= nu / (1 - nu n beta), and
//    every pivot of the reference's is at least 1 / (mu sqrt(n) ||(M_ab +
//    Delta)^-1||), so at 2^-1022 or above where Safe says so. Exact zeros are
//    never claimed here: such pairs go to the reference method.
#include "stats/engine/fast/bordered_cofactors.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "stats/engine/fast/reference_error_model.h"
#include "stats/support/bound_arithmetic.h"

namespace qalt::fast {
namespace {

// |x| + dx: the largest magnitude within the bound.
double Reach(double x, double dx) { return std::fabs(x) + dx; }

std::optional<double> LargerAllowance(const Inverse& minor, const Inverse* whole, double largestEntry) {
  const std::optional<double> g = GrowthAllowance(minor, largestEntry);
  if (!g || !whole) return g;
  const std::optional<double> h = GrowthAllowance(*whole, largestEntry);
  if (!h) return std::nullopt;
  return std::max(*g, *h);
}

}  // namespace

int BorderedCofactors::ChooseBorder(const Inverse* whole) {
  if (!whole) return -1;
  // U v = 0 with U's last pivot taken as zero: v, in M's columns, is close to
  // a null vector of M, and C(k, k) of a rank N - 1 matrix is proportional to
  // v_k^2 (for a symmetric one).
  const int n = whole->n;
  std::vector<double> v(n, 0.0);
  v[n - 1] = 1;
  for (int r = n - 2; r >= 0; --r) {
    double sum = 0;
    for (int c = r + 1; c < n; ++c) sum += whole->lu[static_cast<std::size_t>(c) * n + r] * v[c];
    v[r] = -sum / whole->lu[static_cast<std::size_t>(r) * n + r];
    if (!std::isfinite(v[r])) return n - 1;
  }
  int k = n - 1;
  for (int c = 0; c < n; ++c) {
    if (std::fabs(v[c]) > std::fabs(v[k])) k = c;
  }
  return k;
}

std::unique_ptr<BorderedCofactors> BorderedCofactors::Make(const TReal2DArray& m, int order, int k,
                                                           double largestEntry, const Inverse* whole) {
  if (k < 0) k = order - 1;
  const int n = order - 1;
  std::unique_ptr<BorderedCofactors> c(new BorderedCofactors);
  c->k_ = k;
  c->n_ = n;
  TReal2DArray b;
  b.reserve(n);
  std::vector<double> u, w;
  u.reserve(n);
  w.reserve(n);
  for (int r = 0; r < order; ++r) {
    if (r == k) continue;
    std::vector<double>& row = b.emplace_back();
    row.reserve(n);
    for (int col = 0; col < order; ++col) {
      if (col != k) row.push_back(m[r][col]);
    }
    u.push_back(m[r][k]);
    w.push_back(m[k][r]);
  }
  const double d = m[k][k];

  std::optional<Inverse> factors = FactoriseByLu(b, n);
  if (!factors) return nullptr;
  const std::optional<double> g = LargerAllowance(*factors, whole, largestEntry);
  if (!g) return nullptr;
  const double beta = ReferenceBackwardError(order, *g, largestEntry);
  if (!WorthInverting(*factors, beta) || !Invert(*factors)) return nullptr;
  const std::optional<InverseBound> bound = BoundInverse(*factors);
  if (!bound) return nullptr;
  const std::optional<double> absolute =
      ReferenceUnderflowOver(order, *g, largestEntry, bound->log2AbsDetLow);
  if (!absolute) return nullptr;
  c->factors_ = std::move(*factors);
  c->bound_ = *bound;
  c->detSign = bound->detSign;
  c->log2AbsDetLow = bound->log2AbsDetLow;
  c->log2AbsDetHigh = bound->log2AbsDetHigh;
  c->absolute_ = *absolute;
  c->thetaTotal_ = ReferenceRoundingTheta(order);
  c->perturbation_ = std::sqrt(static_cast<double>(n)) * n * beta * kBoundSlack;
  c->inverseLimit_ =
      0x1p1022 * (1 - kUnit) / (largestEntry * std::sqrt(static_cast<double>(n))) / kBoundSlack;

  const Inverse& f = c->factors_;
  const InverseBound& e = c->bound_;
  const double gamma = Gamma(n + 1, kUnit);
  // y^ = Y^ u column by column (each entry a recursive sum over c), and
  // z^_a = w^T Y^ e_a; alongside |Y^||u|, |w|^T|Y^| and ||Y^ e_a||.
  std::vector<double> absYu(n, 0.0);
  c->y_.assign(n, 0.0);
  c->z_.resize(n);
  c->colNorm_.resize(n);
  double residualU = 0, rowNormW = 0;
  for (int r = 0; r < n; ++r) rowNormW += std::fabs(w[r]) * e.rowNorm[r];
  for (int col = 0; col < n; ++col) {
    const double* x = f.Column(col);
    double zc = 0, absWY = 0, squares = 0;
    for (int r = 0; r < n; ++r) {
      c->y_[r] += x[r] * u[col];
      absYu[r] += std::fabs(x[r] * u[col]);
      zc += w[r] * x[r];
      absWY += std::fabs(w[r] * x[r]);
      squares += x[r] * x[r];
    }
    c->z_[col] = zc;
    residualU += e.colResidual[col] * std::fabs(u[col]);
    c->dz_.push_back((rowNormW * e.colResidual[col] + gamma * absWY + n * kSubnormalUnit) * kBoundSlack);
    c->colNorm_[col] = (std::sqrt(squares) + e.normRowNorm * e.colResidual[col]) * kBoundSlack;
  }
  c->dy_.resize(n);
  c->rowNorm_.resize(n);
  for (int r = 0; r < n; ++r) {
    c->dy_[r] = (e.rowNorm[r] * residualU + gamma * absYu[r] + n * kSubnormalUnit) * kBoundSlack;
    c->rowNorm_[r] = e.rowNorm[r] * (1 + e.normColResidual) * kBoundSlack;
  }
  double s = d, absS = std::fabs(d), driftS = 0;
  for (int col = 0; col < n; ++col) {
    s -= c->z_[col] * u[col];
    absS += std::fabs(c->z_[col] * u[col]);
    driftS += c->dz_[col] * std::fabs(u[col]);
  }
  c->schur_ = (std::fabs(s) + driftS + gamma * absS + (n + 1) * kSubnormalUnit) * kBoundSlack;
  c->normY_ = e.frobenius;
  c->normy_ = (Norm2(c->y_) + Norm2(c->dy_)) * kBoundSlack;
  c->normz_ = (Norm2(c->z_) + Norm2(c->dz_)) * kBoundSlack;
  if (!std::isfinite(c->schur_) || !std::isfinite(c->normy_) || !std::isfinite(c->normz_)) return nullptr;
  return c;
}

CofactorEstimate BorderedCofactors::Estimate(int a, int b) const {
  double value = 0, ours = 0, nuBelow = 0, nuAbove = 0;
  // nu = nuAbove / |C / delta| + nuBelow, the denominator at its lower end.
  if (a == k_ && b == k_) {
    value = 1;
    nuBelow = normY_;
  } else if (a == k_) {
    const int ib = Inner(b);
    value = -y_[ib];
    ours = dy_[ib];
    nuBelow = normY_;
    nuAbove = (normy_ + 1) * rowNorm_[ib];
  } else if (b == k_) {
    const int ia = Inner(a);
    value = -z_[ia];
    ours = dz_[ia];
    nuBelow = normY_;
    nuAbove = colNorm_[ia] * (normz_ + 1);
  } else {
    const int ia = Inner(a), ib = Inner(b);
    const double x = factors_.At(ib, ia);
    const double yx = Reach(x, bound_.Entry(ib, ia));
    const double yb = Reach(y_[ib], dy_[ib]);
    const double za = Reach(z_[ia], dz_[ia]);
    value = y_[ib] * z_[ia];
    ours =
        schur_ * yx + dy_[ib] * za + std::fabs(y_[ib]) * dz_[ia] + kUnit * std::fabs(value) + kSubnormalUnit;
    const double col = colNorm_[ia], row = rowNorm_[ib];
    nuAbove = schur_ * (yx * normY_ + col * row) + yb * za * normY_ + yx * normy_ * normz_ +
              yb * col * normz_ + za * normy_ * row + yb * col + yx * normy_ + za * row + yx * normz_ + yx;
  }
  ours *= kBoundSlack;
  const double lower = (std::fabs(value) - ours) / kBoundSlack;
  if (!(lower > 0)) return {value, INFINITY, false};
  const double nu = (nuAbove / lower + nuBelow) * kBoundSlack;
  const double sigma = perturbation_ * nu * kBoundSlack;
  // ||Delta||_2 <= n beta <= sigma / (sqrt(n) nu): below 1 / nu as sigma < 1.
  if (!(sigma < 1)) return {value, INFINITY, false};
  const double relative = std::expm1(sigma) + thetaTotal_ * std::exp(sigma);
  const double radius = ((std::fabs(value) + ours) * relative * kBoundSlack + absolute_ + ours) * kBoundSlack;
  const double perturbed = nu / (1 - sigma / std::sqrt(static_cast<double>(n_))) * kBoundSlack;
  return {value, radius, perturbed <= inverseLimit_};
}

}  // namespace qalt::fast
