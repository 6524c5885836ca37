// The exact engine's enclosures: the double inverse with its error bound,
// then ball arithmetic on the whole matrix.
//
// With X = M^-1 and D = det M, C(a, b) = D X[b][a], so for D != 0
//   p(i, j) = -sign(D) X[j][i] / sqrt(X[i][i] X[j][j]),
// and C(i, i) C(j, j) = D^2 X[i][i] X[j][j] has the sign of X[i][i] X[j][j].
// An enclosure of X and the sign of D therefore enclose every p, and the
// sums give the KMO value. An exactly zero diagonal entry of X, or an
// exactly singular M, is never decided here but from exact cofactors.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <arb.h>
#include <arb_mat.h>

#include "stats/certify/value_enclosures.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/precise/exact_cofactors.h"
#include "stats/precise/exact_rendering.h"
#include "stats/precise/exact_state.h"

namespace qalt::exact {
namespace {

// The value handed over when every point of [low, high] renders alike.
std::optional<Extended> Certified(const ValueInterval& x, Extended estimate) {
  const Extended mid = (x.low + x.high) / 2;
  const Extended radius = (x.high - x.low) / 2 * (1 + 0x1p-50L) + std::fabs(mid) * 0x1p-60L;
  if (!RendersAlikeWithin(mid, radius)) return std::nullopt;
  return std::clamp(estimate, x.low, x.high);
}

// An arb ball that lives as long as the object.
class Ball {
 public:
  Ball() { arb_init(x_); }
  ~Ball() { arb_clear(x_); }
  Ball(const Ball&) = delete;
  Ball& operator=(const Ball&) = delete;
  arb_ptr get() { return x_; }

 private:
  arb_t x_;
};

class BallMatrix {
 public:
  explicit BallMatrix(int n) { arb_mat_init(m_, n, n); }
  ~BallMatrix() { arb_mat_clear(m_); }
  BallMatrix(const BallMatrix&) = delete;
  BallMatrix& operator=(const BallMatrix&) = delete;
  arb_mat_struct* get() { return m_; }
  arb_ptr At(int r, int c) { return arb_mat_entry(m_, r, c); }

 private:
  arb_mat_t m_;
};

// One round of ball arithmetic at `precision` bits; false when the inverse or
// the sign of D could not be certified.
bool DecideAtPrecision(const MatrixStore& store, SweepState& state, long precision, ExactSweepStats& stats) {
  const int n = store.MatrixOrder;
  BallMatrix m(n), x(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) arb_set_d(m.At(r, c), store.CorrMatrix[r][c]);
  }
  if (!arb_mat_inv(x.get(), m.get(), precision)) return false;
  Ball det;
  arb_mat_det(det.get(), m.get(), precision);
  if (arb_contains_zero(det.get())) return false;
  const bool negateQuotient = arb_is_positive(det.get());  // p = -sign(D) X[j][i] / ...

  Ball product, p, squares, sumR, r;
  bool allEnclosed = true;
  for (std::size_t k = 0; k < state.pairs.size(); ++k) {
    const auto [i, j] = state.pairs[k];
    Decision& decision = state.pair[k];
    if (decision.IsFailure()) break;
    arb_mul(product.get(), x.At(i, i), x.At(j, j), precision);
    if (arb_is_negative(product.get())) {
      decision.outcome = Outcome::InvalidOperation;
      break;
    }
    if (!arb_is_positive(product.get())) {
      allEnclosed = false;
      continue;
    }
    arb_rsqrt(product.get(), product.get(), precision);
    arb_mul(p.get(), x.At(j, i), product.get(), precision);
    if (negateQuotient) arb_neg(p.get(), p.get());
    if (decision.IsOpen()) {
      DecideFromBall(decision, p.get());
      if (!decision.IsOpen()) ++stats.fromBalls;
    }
    arb_addmul(squares.get(), p.get(), p.get(), precision);
    arb_set_d(r.get(), store.CorrMatrix[i][j]);
    arb_addmul(sumR.get(), r.get(), r.get(), precision);
  }
  if (allEnclosed && state.KmoOpen()) {
    arb_add(squares.get(), squares.get(), sumR.get(), precision);  // S_all
    if (!arb_contains_zero(squares.get())) {
      arb_div(p.get(), sumR.get(), squares.get(), precision);
      DecideFromBall(state.kmo, p.get());
    }
  }
  return true;
}

}  // namespace

void DecideFromBall(Decision& decision, arb_t p) {
  const std::optional<std::string> key = BallRendering(p);
  if (!key) return;
  if (const auto value = ExtendedRenderingAs(p, *key)) {
    decision.Set(*value);
  } else {
    decision.outcome = Outcome::Overflow;
  }
}

// Row by row: the enclosures in double (EncloseRowInDouble) where they
// apply, which is nearly every pair of a well-conditioned matrix, and
// EncloseFromInverse for the rest, in sweep order up to the first pair whose
// C(i, i) C(j, j) is negative.
std::optional<ValueEnclosure> DecideFromInverse(const MatrixStore& store, const CertifiedInverse& certified,
                                                SweepState& state, ExactSweepStats& stats) {
  const int n = store.MatrixOrder;
  const InverseDiagonal diagonal(certified.inverse, certified.bound);
  std::vector<double> estimate(n), radius(n), r(n);
  KmoEnclosure kmo;
  bool allEnclosed = true;
  std::size_t k = 0;  // the index of pair (i, 0) in sweep order
  for (int i = 1; i < n; k += i, ++i) {
    EncloseRowInDouble(certified.inverse, certified.bound, diagonal, i, estimate.data(), radius.data());
    for (int j = 0; j < i; ++j) r[j] = store.CorrMatrix[i][j];
    kmo.AddRow(r.data(), estimate.data(), radius.data(), i);
    for (int j = 0; j < i; ++j) {
      Decision& decision = state.pair[k + j];
      if (!std::isnan(radius[j])) {
        if (decision.IsOpen() && RendersAlikeWithin(estimate[j], radius[j])) {
          decision.Set(estimate[j]);
          ++stats.fromDoubleInverse;
        }
        continue;
      }
      const ValueEnclosure e = EncloseFromInverse(certified.inverse, certified.bound, i, j);
      if (e.kind == EnclosureKind::NegativeProduct) {
        decision.outcome = Outcome::InvalidOperation;
        return std::nullopt;
      }
      if (e.kind == EnclosureKind::Unknown) {
        allEnclosed = false;
      } else if (!decision.IsOpen()) {
        // decided by an earlier, wider bound
      } else if (const auto value = Certified(e.value, e.estimate)) {
        decision.Set(*value);
        ++stats.fromDoubleInverse;
      }
      kmo.Add(r[j], e);
    }
  }
  if (!allEnclosed) return std::nullopt;
  const ValueEnclosure result = kmo.Result();
  if (state.KmoOpen()) DecideKmo(result, state);
  return result;
}

void DecideKmo(const ValueEnclosure& kmo, SweepState& state) {
  if (kmo.kind != EnclosureKind::Enclosed) return;
  if (const auto value = Certified(kmo.value, kmo.estimate)) state.kmo.Set(*value);
}

void DecideFromBalls(const MatrixStore& store, SweepState& state, ExactSweepStats& stats) {
  // An almost surely singular matrix is left to the exact cofactors at once:
  // no ball inverse of it could be certified.
  if (SingularModuloPrime(store.CorrMatrix, store.MatrixOrder)) return;
  for (const long precision : {128L, 512L, 2048L}) {
    if (state.Done()) return;
    stats.largestPrecision = precision;
    DecideAtPrecision(store, state, precision, stats);
  }
}

}  // namespace qalt::exact
