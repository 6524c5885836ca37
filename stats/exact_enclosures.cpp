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

#include "stats/exact_cofactors.h"
#include "stats/exact_rendering.h"
#include "stats/exact_state.h"
#include "stats/fast_engine.h"
#include "stats/inverse_bound.h"
#include "stats/lu_inverse.h"

namespace qalt::exact {
namespace {

// Each bound below is a few extended operations on doubles away from exact
// (each off by at most 2^-64 of its result); widened by this much of its
// magnitude it is certain.
constexpr Extended kOperationsMargin = 0x1p-56L;
// Sums of up to 32640 positive terms are off by less than 2^-48 of the sum,
// of up to 2^23 (beyond 4096 variables) by less than 2^-40.
Extended SumMargin(std::size_t terms) { return terms <= 32640 ? 0x1p-40L : 0x1p-32L; }

Extended Down(Extended x, Extended margin = kOperationsMargin) { return x - std::fabs(x) * margin; }
Extended Up(Extended x, Extended margin = kOperationsMargin) { return x + std::fabs(x) * margin; }

struct Interval {
  Extended low = 0;
  Extended high = 0;
};

// Entries whose products and sums in the bounds stay far from underflow and
// overflow.
bool EntriesInBoundRange(const TReal2DArray& m, int n) {
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const double a = std::fabs(m[r][c]);
      if (a != 0 && !(a >= 0x1p-500 && a <= 0x1p500)) return false;
    }
  }
  return true;
}

// The value handed over when every point of [low, high] renders alike.
std::optional<Extended> Certified(const Interval& x, Extended estimate) {
  const Extended mid = (x.low + x.high) / 2;
  const Extended radius = (x.high - x.low) / 2 * (1 + 0x1p-50L) + std::fabs(mid) * 0x1p-60L;
  if (!RendersAlikeWithin(mid, radius)) return std::nullopt;
  return std::clamp(estimate, x.low, x.high);
}

enum class PairKind { Enclosed, NegativeProduct, Unknown };

struct PairEnclosure {
  PairKind kind = PairKind::Unknown;
  Interval p;
  Extended estimate = 0;
};

// p(i, j) from X^ with |X - X^| <= bound.Entry.
PairEnclosure EncloseFromInverse(const fast::Inverse& inverse, const fast::InverseBound& bound, int i,
                                 int j) {
  const Extended xi = inverse.At(i, i), xj = inverse.At(j, j), x = inverse.At(j, i);
  const Extended ri = bound.Entry(i, i), rj = bound.Entry(j, j), r = bound.Entry(j, i);
  PairEnclosure e;
  if (!(std::fabs(xi) > ri && std::fabs(xj) > rj)) return e;  // a sign not certain
  if ((xi < 0) != (xj < 0)) {
    e.kind = PairKind::NegativeProduct;
    return e;
  }
  const Extended ai = std::fabs(xi), aj = std::fabs(xj);
  const Extended rootLow = Down(std::sqrt((ai - ri) * (aj - rj)));
  const Extended rootHigh = Up(std::sqrt((ai + ri) * (aj + rj)));
  const Extended low = x - r, high = x + r;
  // The quotient of [low, high] by [rootLow, rootHigh] > 0.
  Interval q{low / (low >= 0 ? rootHigh : rootLow), high / (high >= 0 ? rootLow : rootHigh)};
  const Extended sign = -bound.detSign;
  e.p = sign > 0 ? Interval{Down(q.low), Up(q.high)} : Interval{Down(-q.high), Up(-q.low)};
  e.estimate = sign * x / std::sqrt(xi * xj);
  e.kind = PairKind::Enclosed;
  return e;
}

// S_r and the sum of p^2 from the enclosures of every pair, pair by pair.
class KmoFromIntervals {
 public:
  void Add(double r, const PairEnclosure& e) {
    sumR_ += static_cast<Extended>(r) * r;
    const Extended a = e.p.low * e.p.low, b = e.p.high * e.p.high;
    squaresLow_ += e.p.low <= 0 && e.p.high >= 0 ? 0 : std::min(a, b);
    squaresHigh_ += std::max(a, b);
    squaresMid_ += e.estimate * e.estimate;
    ++terms_;
  }

  void Decide(SweepState& state) const {
    const Extended margin = SumMargin(terms_);
    const Extended rLow = Down(sumR_, margin), rHigh = Up(sumR_, margin);
    const Extended sLow = Down(squaresLow_, margin), sHigh = Up(squaresHigh_, margin);
    if (rHigh == 0) {  // every r is zero: KMO = 0 unless every p is exactly zero
      if (sLow > 0) state.kmo.Set(0);
      return;
    }
    const Interval kmo{rLow > 0 ? Down(rLow / (rLow + sHigh)) : 0, Up(rHigh / (rHigh + sLow))};
    if (const auto value = Certified(kmo, sumR_ / (sumR_ + squaresMid_))) state.kmo.Set(*value);
  }

 private:
  Extended sumR_ = 0, squaresLow_ = 0, squaresHigh_ = 0, squaresMid_ = 0;
  std::size_t terms_ = 0;
};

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

std::optional<CertifiedInverse> CertifyInverse(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (!EntriesInBoundRange(store.CorrMatrix, n)) return std::nullopt;
  std::optional<fast::Inverse> inverse = fast::FactoriseByLu(store.CorrMatrix, n);
  if (!inverse || !fast::Invert(*inverse)) return std::nullopt;
  // The bound needs X^ and the factors' summaries only: at large orders the
  // factors are the largest copy of the matrix left.
  std::vector<double>().swap(inverse->lu);
  std::optional<fast::InverseBound> bound = fast::BoundInverse(*inverse);
  if (!bound) return std::nullopt;
  return CertifiedInverse{std::move(*inverse), std::move(*bound)};
}

void DecideFromInverse(const MatrixStore& store, const CertifiedInverse& certified, SweepState& state,
                       ExactSweepStats& stats) {
  KmoFromIntervals kmo;
  bool allEnclosed = true;
  for (std::size_t k = 0; k < state.pairs.size(); ++k) {
    const auto [i, j] = state.pairs[k];
    const PairEnclosure e = EncloseFromInverse(certified.inverse, certified.bound, i, j);
    if (e.kind == PairKind::NegativeProduct) {
      state.pair[k].outcome = Outcome::InvalidOperation;
      break;
    }
    if (e.kind == PairKind::Unknown) {
      allEnclosed = false;
    } else if (const auto value = Certified(e.p, e.estimate)) {
      state.pair[k].Set(*value);
      ++stats.fromDoubleInverse;
    }
    kmo.Add(store.CorrMatrix[i][j], e);
  }
  if (allEnclosed && state.KmoOpen()) kmo.Decide(state);
}

void DecideKmoFromInverse(const MatrixStore& store, const CertifiedInverse& certified, SweepState& state) {
  if (!state.KmoOpen()) return;
  KmoFromIntervals kmo;
  for (const auto [i, j] : state.pairs) {
    const PairEnclosure e = EncloseFromInverse(certified.inverse, certified.bound, i, j);
    if (e.kind != PairKind::Enclosed) return;
    kmo.Add(store.CorrMatrix[i][j], e);
  }
  kmo.Decide(state);
}

void DecideFromDoubleInverse(const MatrixStore& store, SweepState& state, ExactSweepStats& stats) {
  if (const std::optional<CertifiedInverse> certified = CertifyInverse(store)) {
    DecideFromInverse(store, *certified, state, stats);
  }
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
