// The doubles nearest the exact results, for JSON and CSV, once the values
// the report renders are decided. Rounding to nearest is monotone, so an
// enclosure whose every point rounds to one double decides it.
//
// 1. Every column of X = M^-1 refined once: the double inverse's column x,
//    its residual r = e_c - M x in double-double with a rigorous bound, and
//    x + X^ r as two doubles, whose error the residual and the double
//    inverse's own bound (inverse_bound.h) bound (RefineColumn). Each p is
//    then formed in double-double from its three entries with a bound on
//    its error, and the sums of the KMO value likewise. The columns of the
//    few pairs left near a midpoint get bounds from their own residuals,
//    then one more step in balls. A pair of variables in different blocks
//    of the matrix (no chain of nonzero entries joins them) has an exactly
//    zero cofactor and p = 0. Products are Dekker's, from split operands:
//    no fused multiply-add, the same bits on every processor.
// 2. Up to kMaxMatrixOrder, what is left: Arb's inverse of the whole matrix
//    at 128, 512 and 2048 bits.
// 3. Then exact cofactors: p^2 is an exact rational, compared with the
//    squares of the midpoints between doubles (an exact tie goes to the
//    even double), and the KMO value is an exact rational, rounded by MPFR.
// Beyond the orders the first stage covers in reasonable time, and above
// kMaxMatrixOrder for what it leaves, a value keeps no nearest double.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include <arb.h>
#include <arb_mat.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <mpfr.h>

#include "stats/certify/value_enclosures.h"
#include "stats/precise/exact_cofactors.h"
#include "stats/precise/exact_state.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/index_threads.h"

namespace qalt::exact {
namespace {

using fast::Gamma;
using fast::kBoundSlack;
using fast::kSubnormalUnit;
using fast::kUnit;

// The largest order whose columns are all refined: about 2^33 entries read
// in all, some seconds on a few cores.
constexpr int kMostRefinedOrder = 2048;
// Columns that may take a step in balls, each some twenty times the cost
// of its refinement in double-double.
constexpr std::size_t kMostBallColumns = 64;

// a + b = s + e exactly.
struct DoubleDouble {
  double hi = 0;
  double lo = 0;
};
DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  return {s, (a - (s - z)) + (b - z)};
}
// The same for |a| >= |b| or a = 0.
DoubleDouble FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo, each with at most 26 significant bits (Veltkamp), so that
// the partial products below are exact.
DoubleDouble SplitOf(double a) {
  const double c = 0x1p27 * a + a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}
// a b = p + e exactly (Dekker), barring underflow, from the split operands.
DoubleDouble TwoProduct(double a, DoubleDouble as, double b, DoubleDouble bs) {
  const double p = a * b;
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}
DoubleDouble TwoProduct(double a, double b) { return TwoProduct(a, SplitOf(a), b, SplitOf(b)); }

// Double-double operations, each within a few units of 2^-106 of its
// result for operands far from underflow and overflow.
DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
DoubleDouble SquareRoot(DoubleDouble a) {
  const double s = std::sqrt(a.hi);
  const DoubleDouble square = TwoProduct(s, s);
  return FastTwoSum(s, ((a.hi - square.hi) - square.lo + a.lo) / (2 * s));
}
DoubleDouble Divide(DoubleDouble a, DoubleDouble b) {
  const double q = a.hi / b.hi;
  const DoubleDouble t = TwoProduct(q, b.hi);
  return FastTwoSum(q, ((a.hi - t.hi) - t.lo + a.lo - q * b.lo) / b.hi);
}
DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = TwoSum(a.hi, b.hi);
  return FastTwoSum(s.hi, s.lo + a.lo + b.lo);
}
// Well inside the dozen or so units of 2^-106 that the operations above
// add up to in a pair's p or in the KMO quotient.
constexpr double kOperationsShare = 0x1p-96;

// The double that every point within `error` of v = hi + lo (normalised)
// rounds to, if there is one. The exact value lies within error of v.
std::optional<double> RoundsTo(DoubleDouble v, double error) {
  const double d = v.hi;
  if (!std::isfinite(d) || !std::isfinite(error) || d == 0) return std::nullopt;
  const double up = std::nextafter(d, HUGE_VAL) - d, down = d - std::nextafter(d, -HUGE_VAL);
  // The midpoints are d + up / 2 and d - down / 2, each exact but among
  // the smallest subnormals, where the halves round to 0 and the test fails.
  constexpr double kShrink = 1 - 0x1p-50;  // for the rounding of v.lo +- error
  if (!(v.lo + error < up / 2 * kShrink && v.lo - error > -down / 2 * kShrink)) return std::nullopt;
  return d;
}

// Variables joined by a chain of nonzero entries share a block; a cofactor
// C(i, j) of variables in different blocks is exactly zero (the rows of j's
// block then lie in one column fewer than they number).
class Blocks {
 public:
  explicit Blocks(const MatrixStore& store) : parent_(store.MatrixOrder) {
    std::iota(parent_.begin(), parent_.end(), 0);
    for (int r = 0; r < store.MatrixOrder; ++r) {
      for (int c = 0; c < r; ++c) {
        if (store.CorrMatrix[r][c] != 0 || store.CorrMatrix[c][r] != 0) Join(r, c);
      }
    }
    for (int k = 0; k < store.MatrixOrder; ++k) parent_[k] = Root(k);
  }
  bool Apart(int a, int b) const { return parent_[a] != parent_[b]; }

 private:
  int Root(int k) {
    while (parent_[k] != k) k = parent_[k] = parent_[parent_[k]];
    return k;
  }
  void Join(int a, int b) { parent_[Root(a)] = Root(b); }
  std::vector<int> parent_;
};

// M's rows, each entry split once for every column's residuals.
struct SplitMatrix {
  explicit SplitMatrix(const MatrixStore& store) : n(store.MatrixOrder), hi(n * n), lo(n * n) {
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        const DoubleDouble s = SplitOf(store.CorrMatrix[r][c]);
        hi[r * n + c] = s.hi, lo[r * n + c] = s.lo;
      }
    }
  }
  std::size_t n;
  std::vector<double> hi, lo;
};

// delta - sum_l M[k][l] (x[l] + xl[l]) = s + c within `error`: every
// product with x exact (Dekker, from the split operands mh + ml and
// xHi + xLo), every rounding of the sum kept (TwoSum) but those of c, at
// most 3n + 4 along any chain (2n + 4 without xl), each within u of the
// terms it adds. Sixteen interleaved chains, which the compiler runs side
// by side; the copy for processors with AVX2 runs them as vectors, the same
// operations in the same order (the same result).
struct ResidualRow {
  double s = 0;
  double c = 0;
  double error = 0;
};
constexpr int kLanes = 16;

template <bool kWithLow>
inline __attribute__((always_inline)) ResidualRow ResidualKernel(const double* mh, const double* ml,
                                                                 const double* m, std::size_t n, double delta,
                                                                 const double* x, const double* xHi,
                                                                 const double* xLo, const double* xl) {
  double s[kLanes] = {delta}, c[kLanes] = {}, rounded[kLanes] = {};
  const auto term = [&](int lane, std::size_t at) {
    const double p = m[at] * x[at];
    const double ep = ((mh[at] * xHi[at] - p) + mh[at] * xLo[at] + ml[at] * xHi[at]) + ml[at] * xLo[at];
    const double sum = s[lane] - p;  // s - p = sum + e exactly
    const double z = sum - s[lane];
    const double e = (s[lane] - (sum - z)) + (-p - z);
    s[lane] = sum;
    if constexpr (kWithLow) {
      const double q = m[at] * xl[at];  // rounded: its error is in `rounded`
      c[lane] += e - ep - q;
      rounded[lane] += std::fabs(e) + std::fabs(ep) + std::fabs(q);
    } else {
      c[lane] += e - ep;
      rounded[lane] += std::fabs(e) + std::fabs(ep);
    }
  };
  std::size_t l = 0;
  for (; l + kLanes <= n; l += kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) term(lane, l + lane);
  }
  for (; l < n; ++l) term(0, l);
  double total = s[0], correction = c[0], roundedTotal = rounded[0];
  for (int lane = 1; lane < kLanes; ++lane) {
    const DoubleDouble sum = TwoSum(total, s[lane]);
    total = sum.hi;
    correction += sum.lo + c[lane];
    roundedTotal += std::fabs(sum.lo) + rounded[lane];
  }
  // An absolute part covers the products whose low parts underflow.
  const double chain = (kWithLow ? 3.0 : 2.0) * n + 4;
  const double error = (Gamma(chain, kUnit) * roundedTotal + 16.0 * n * kSubnormalUnit) * kBoundSlack;
  return {total, correction, error};
}

__attribute__((target_clones("avx2", "default"))) ResidualRow ResidualOfRow(
    const double* mh, const double* ml, const double* m, std::size_t n, double delta, const double* x,
    const double* xHi, const double* xLo) {
  return ResidualKernel<false>(mh, ml, m, n, delta, x, xHi, xLo, nullptr);
}

__attribute__((target_clones("avx2", "default"))) ResidualRow ResidualOfRowWithLow(
    const double* mh, const double* ml, const double* m, std::size_t n, double delta, const double* x,
    const double* xHi, const double* xLo, const double* xl) {
  return ResidualKernel<true>(mh, ml, m, n, delta, x, xHi, xLo, xl);
}

// Every column of X refined once: entry k of column c is hi + lo within
// Radius(k, c).
class RefinedInverse {
 public:
  RefinedInverse(const MatrixStore& store, const CertifiedInverse& certified)
      : store_(store),
        certified_(certified),
        split_(store),
        n_(store.MatrixOrder),
        hi_(n_ * n_),
        lo_(n_ * n_),
        scale_(n_) {
    ForEachIndex(static_cast<int>(n_), Threads(n_),
                 [&](int c) { RefineColumn(static_cast<std::size_t>(c)); });
  }

  // The bounds of the columns asked for from their own residuals: the
  // bound of one refinement is that of the double inverse's error times its
  // residual, which leaves about one value in ten thousand too close to a
  // midpoint between doubles; the residual of the refined column is about
  // as small as double-double can show.
  void Tighten(const std::vector<int>& columns) {
    ForEachIndex(static_cast<int>(columns.size()), Threads(columns.size()),
                 [&](int k) { TightenColumn(static_cast<std::size_t>(columns[k])); });
  }

  // The same after one more step, from residuals in ball arithmetic, which
  // double-double bounds no tighter than about n^2 units of 2^-106 (some
  // 1e-26 at 1024 variables).
  void TightenInBalls(const std::vector<int>& columns) {
    ForEachIndex(static_cast<int>(columns.size()), Threads(columns.size()),
                 [&](int k) { TightenColumnInBalls(static_cast<std::size_t>(columns[k])); });
  }

  DoubleDouble At(int k, int c) const {
    const std::size_t at = static_cast<std::size_t>(c) * n_ + k;
    return {hi_[at], lo_[at]};
  }
  double Radius(const fast::InverseBound& bound, int k, int c) const {
    return bound.rowNorm[k] * scale_[c] + 0x1p-1000;
  }

 private:
  // With r = e_c - M x^ exactly, r' its rounding and d the computed X^ r',
  // x = x^ + d (exactly, as hi + lo) errs by
  //   X e_c - x = (X - X^) r + X^ (r - r') - (d - X^ r'),
  // and by row, with |X - X^| <= rowNorm colResidual^T and Cauchy-Schwarz
  // on the rows of X^, by at most rowNorm[k] times
  //   sum_l colResidual[l] |r|[l] + ||r - r'|| + gamma(n + 2) ||r'||,
  // and by 2^-1000 for the products of d that underflow.
  void RefineColumn(std::size_t c) {
    const MatrixStore& store = store_;
    const SplitMatrix& split = split_;
    const CertifiedInverse& certified = certified_;
    const fast::Inverse& x = certified.inverse;
    const double* column = x.Column(static_cast<int>(c));
    std::vector<double> xHi(n_), xLo(n_), residual(n_), step(n_, 0.0);
    for (std::size_t k = 0; k < n_; ++k) {
      const DoubleDouble s = SplitOf(column[k]);
      xHi[k] = s.hi, xLo[k] = s.lo;
    }
    double weighted = 0, largestOff = 0, largest = 0;
    for (std::size_t k = 0; k < n_; ++k) {
      const std::size_t row = k * n_;
      const ResidualRow r = ResidualOfRow(&split.hi[row], &split.lo[row], store.CorrMatrix[k].data(), n_,
                                          k == c ? 1.0 : 0.0, column, xHi.data(), xLo.data());
      const DoubleDouble sum = TwoSum(r.s, r.c);
      residual[k] = sum.hi;
      const double off = std::fabs(sum.lo) + r.error;  // >= |r - r'|[k]
      weighted += certified.bound.colResidual[k] * ((std::fabs(sum.hi) + off) * (1 + 4 * kUnit));
      largestOff = std::max(largestOff, off);
      largest = std::max(largest, std::fabs(sum.hi));
    }
    // d = X^ r', by columns of X^.
    for (std::size_t l = 0; l < n_; ++l) {
      const double* from = x.Column(static_cast<int>(l));
      const double factor = residual[l];
      for (std::size_t k = 0; k < n_; ++k) step[k] += from[k] * factor;
    }
    double* hi = &hi_[c * n_];
    double* lo = &lo_[c * n_];
    for (std::size_t k = 0; k < n_; ++k) {
      const DoubleDouble sum = TwoSum(column[k], step[k]);
      hi[k] = sum.hi, lo[k] = sum.lo;
    }
    // ||v|| <= sqrt(n) max |v|.
    const double root = std::sqrt(static_cast<double>(n_)) * (1 + 4 * kUnit);
    scale_[c] =
        (weighted + root * largestOff + Gamma(n_ + 2.0, kUnit) * root * largest) * kBoundSlack * kBoundSlack;
  }

  // X e_c - x = X r exactly for r = e_c - M x, so by row, as above,
  //   |X e_c - x|[k] <= rowNorm[k] (||r|| + sum_l colResidual[l] |r|[l]).
  void TightenColumn(std::size_t c) {
    const double* hi = &hi_[c * n_];
    const double* lo = &lo_[c * n_];
    std::vector<double> hiHi(n_), hiLo(n_);
    for (std::size_t k = 0; k < n_; ++k) {
      const DoubleDouble s = SplitOf(hi[k]);
      hiHi[k] = s.hi, hiLo[k] = s.lo;
    }
    double weighted = 0, largest = 0;
    for (std::size_t k = 0; k < n_; ++k) {
      const std::size_t row = k * n_;
      const ResidualRow r =
          ResidualOfRowWithLow(&split_.hi[row], &split_.lo[row], store_.CorrMatrix[k].data(), n_,
                               k == c ? 1.0 : 0.0, hi, hiHi.data(), hiLo.data(), lo);
      const DoubleDouble sum = TwoSum(r.s, r.c);
      const double abs = (std::fabs(sum.hi) + std::fabs(sum.lo)) * (1 + 4 * kUnit) + r.error;  // >= |r|[k]
      weighted += certified_.bound.colResidual[k] * abs;
      largest = std::max(largest, abs);
    }
    const double norm = std::sqrt(static_cast<double>(n_)) * largest * (1 + 4 * kUnit);
    scale_[c] =
        std::min(scale_[c], (norm + weighted) * (1 + Gamma(n_ + 2.0, kUnit)) * kBoundSlack * kBoundSlack);
  }

  // One more step of refinement from the residual in balls, x += X^ r, and
  // the bound from the new residual, also in balls.
  void TightenColumnInBalls(std::size_t c) {
    std::vector<double> residual(n_), step(n_, 0.0);
    ResidualInBalls(c, residual.data());
    const fast::Inverse& inverse = certified_.inverse;
    for (std::size_t l = 0; l < n_; ++l) {
      const double* from = inverse.Column(static_cast<int>(l));
      const double factor = residual[l];
      for (std::size_t k = 0; k < n_; ++k) step[k] += from[k] * factor;
    }
    double* hi = &hi_[c * n_];
    double* lo = &lo_[c * n_];
    for (std::size_t k = 0; k < n_; ++k) {
      const DoubleDouble sum = TwoSum(hi[k], step[k]);
      const DoubleDouble whole = FastTwoSum(sum.hi, sum.lo + lo[k]);
      hi[k] = whole.hi, lo[k] = whole.lo;
    }
    std::vector<double> abs(n_);
    ResidualInBalls(c, nullptr, abs.data());
    double weighted = 0, largest = 0;
    for (std::size_t k = 0; k < n_; ++k) {
      weighted += certified_.bound.colResidual[k] * abs[k];
      largest = std::max(largest, abs[k]);
    }
    const double norm = std::sqrt(static_cast<double>(n_)) * largest * (1 + 4 * kUnit);
    scale_[c] = (norm + weighted) * (1 + Gamma(n_ + 2.0, kUnit)) * kBoundSlack * kBoundSlack;
  }

  // r = e_c - M x for column c as it stands: its entries' midpoints in
  // `mid`, or bounds on their magnitudes in `abs`.
  void ResidualInBalls(std::size_t c, double* mid, double* abs = nullptr) const {
    constexpr long kPrecision = 256;
    const double* hi = &hi_[c * n_];
    const double* lo = &lo_[c * n_];
    const slong n = static_cast<slong>(n_);
    arb_ptr x = _arb_vec_init(n), row = _arb_vec_init(n);
    arb_t r, delta;
    arb_init(r), arb_init(delta);
    for (slong k = 0; k < n; ++k) {
      arb_set_d(r, lo[k]);
      arb_set_d(x + k, hi[k]);
      arb_add(x + k, x + k, r, kPrecision);
    }
    mag_t bound;
    mag_init(bound);
    for (std::size_t k = 0; k < n_; ++k) {
      const double* m = store_.CorrMatrix[k].data();
      for (slong l = 0; l < n; ++l) arb_set_d(row + l, m[l]);
      arb_set_si(delta, k == c ? 1 : 0);
      arb_dot(r, delta, 1, row, 1, x, 1, n, kPrecision);  // delta - M[k][:] x
      if (mid) mid[k] = arf_get_d(arb_midref(r), ARF_RND_NEAR);
      if (abs) {
        arb_get_mag(bound, r);
        abs[k] = mag_get_d(bound);  // >= |r|[k], rounded up
      }
    }
    mag_clear(bound);
    arb_clear(r), arb_clear(delta);
    _arb_vec_clear(x, n), _arb_vec_clear(row, n);
  }

  static int Threads(std::size_t count) { return static_cast<int>(std::min<std::size_t>(AllCores(), count)); }

  const MatrixStore& store_;
  const CertifiedInverse& certified_;
  const SplitMatrix split_;
  std::size_t n_;
  std::vector<double> hi_, lo_;  // column-major, as X^
  std::vector<double> scale_;
};

// p with |exact p - p| <= error; no value where the argument does not
// apply (an entry's relative error above 2^-40, or operands near the ends
// of the range).
struct PairValueBound {
  DoubleDouble p;
  double error = 0;
};
std::optional<PairValueBound> PairFromRefined(const RefinedInverse& x, const fast::InverseBound& bound,
                                              SweepPair pair) {
  const auto [i, j] = pair;
  const DoubleDouble xi = x.At(i, i), xj = x.At(j, j), xij = x.At(j, i);
  const double ri = x.Radius(bound, i, i), rj = x.Radius(bound, j, j), rij = x.Radius(bound, j, i);
  const auto inRange = [](double v) { return std::fabs(v) >= 0x1p-400 && std::fabs(v) <= 0x1p400; };
  if (!inRange(xi.hi) || !inRange(xj.hi) || (xi.hi < 0) != (xj.hi < 0)) return std::nullopt;
  const double ei = ri / std::fabs(xi.hi) * (1 + 0x1p-40), ej = rj / std::fabs(xj.hi) * (1 + 0x1p-40);
  if (!(ei <= 0x1p-40 && ej <= 0x1p-40)) return std::nullopt;
  // An entry that is zero encloses p in [-e, e], which settles no double
  // but bounds p^2 for the KMO value.
  if (xij.hi == 0 && xij.lo == 0)
    return PairValueBound{{0, 0}, rij / std::sqrt(xi.hi * xj.hi) * (1 + 0x1p-20)};
  if (!inRange(xij.hi)) return std::nullopt;
  // Relative errors of the entries, each rounded up well beyond its own
  // rounding: (1 + ex) / sqrt((1 - ei)(1 - ej)) - 1 <= (ex + (ei + ej) / 2)
  // (1 + 2^-30) for shares below 2^-40.
  const double ex = rij / std::fabs(xij.hi) * (1 + 0x1p-40);
  if (!(ex <= 0x1p-40)) return std::nullopt;
  const double sign = xi.hi < 0 ? -1 : 1;  // X[i][i] X[j][j] > 0 either way
  const DoubleDouble product = Multiply({sign * xi.hi, sign * xi.lo}, {sign * xj.hi, sign * xj.lo});
  DoubleDouble p = Divide(xij, SquareRoot(product));
  if (bound.detSign > 0) p = {-p.hi, -p.lo};  // p = -sign(D) X[j][i] / sqrt(X[i][i] X[j][j])
  const double share = (ex + (ei + ej) / 2) * (1 + 0x1p-30) + kOperationsShare;
  return PairValueBound{p, std::fabs(p.hi) * share * (1 + 0x1p-50)};
}

// A sum of positive double-doubles with a bound on its own rounding and on
// the terms' errors.
class BoundedSum {
 public:
  void Add(DoubleDouble term, double termError) {
    const DoubleDouble s = TwoSum(hi_, term.hi);
    const double t = s.lo + term.lo;
    const double lo = lo_ + t;
    error_ += (std::fabs(t) + std::fabs(lo)) * kUnit + termError;
    hi_ = s.hi, lo_ = lo;
  }
  DoubleDouble Value() const { return FastTwoSum(hi_, lo_); }
  // Its own roundings: the bound's accumulation too.
  double Error() const { return error_ * (1 + 0x1p-30); }

 private:
  double hi_ = 0, lo_ = 0, error_ = 0;
};

// The ball of one stage, as a double if it rounds to one.
std::optional<double> BallRoundsTo(const arb_t x) {
  if (!arb_is_finite(x) || arb_contains_zero(x)) return std::nullopt;
  arf_t low, high;
  arf_init(low), arf_init(high);
  arb_get_lbound_arf(low, x, arb_bits(x) + 64);
  arb_get_ubound_arf(high, x, arb_bits(x) + 64);
  const double a = arf_get_d(low, ARF_RND_NEAR), b = arf_get_d(high, ARF_RND_NEAR);
  arf_clear(low), arf_clear(high);
  if (a != b || !std::isfinite(a)) return std::nullopt;
  return a;
}

// Whether a decided value still wants its nearest double.
bool Wants(const Decision& d, double nearest) { return d.outcome == Outcome::Value && std::isnan(nearest); }

class Rounding {
 public:
  Rounding(const MatrixStore& store, SweepState& state, ExactSweepStats& stats,
           const CertifiedInverse* certified)
      : store_(store), state_(state), stats_(stats), certified_(certified), reached_(state.Reached()) {}

  void Run() {
    state_.nearest.assign(state_.pair.size(), NAN);
    const Blocks blocks(store_);
    for (std::size_t k = 0; k < reached_; ++k) {
      Decision& d = state_.pair[k];
      if (Wants(d, state_.nearest[k]) && blocks.Apart(state_.pairs[k].i, state_.pairs[k].j)) {
        state_.nearest[k] = std::copysign(0.0, static_cast<double>(d.Value()));  // the sign the report has
      }
    }
    const int n = store_.MatrixOrder;
    if (n <= kMostRefinedOrder) FromRefinedInverse(blocks);
    if (n > kMaxMatrixOrder || !Open()) return;
    FromBalls();
    if (Open()) FromExactCofactors();
  }

 private:
  bool Open() const {
    for (std::size_t k = 0; k < reached_; ++k) {
      if (Wants(state_.pair[k], state_.nearest[k])) return true;
    }
    return Wants(state_.kmo, state_.kmoNearest);
  }

  void FromRefinedInverse(const Blocks& blocks) {
    std::optional<CertifiedInverse> formed;
    if (!certified_) formed = CertifyInverse(store_);
    const CertifiedInverse* certified = certified_ ? certified_ : formed ? &*formed : nullptr;
    if (!certified) return;
    RefinedInverse x(store_, *certified);
    // The columns of the pairs that one refinement leaves open get bounds
    // of their own, from double-double, then from balls for those still
    // open while they cost no more than the refinement; then every pair is
    // enclosed again.
    std::vector<int> columns = OpenColumns(x, *certified, blocks);
    if (!columns.empty()) x.Tighten(columns);
    if (!columns.empty()) columns = OpenColumns(x, *certified, blocks);
    if (!columns.empty() && columns.size() <= kMostBallColumns) x.TightenInBalls(columns);
    BoundedSum sumR, squares;
    bool allEnclosed = true;
    for (std::size_t k = 0; k < reached_; ++k) {
      const SweepPair pair = state_.pairs[k];
      Decision& d = state_.pair[k];
      const double r = store_.CorrMatrix[pair.i][pair.j];
      const DoubleDouble r2 = TwoProduct(r, r);
      sumR.Add(r2, 4 * kSubnormalUnit);            // r^2's low part may underflow
      if (blocks.Apart(pair.i, pair.j)) continue;  // p = 0 exactly
      const std::optional<PairValueBound> p = PairFromRefined(x, certified->bound, pair);
      if (!p) {
        allEnclosed = false;
        continue;
      }
      if (Wants(d, state_.nearest[k])) Settle(*p, k);
      // p^2 within 2 |p| e + e^2 of the exact square, and its rounding.
      const double magnitude = std::fabs(p->p.hi);
      const DoubleDouble square = Multiply(p->p, p->p);
      squares.Add(square, (2 * magnitude + p->error) * p->error * (1 + 0x1p-50) +
                              magnitude * magnitude * kOperationsShare);
    }
    if (allEnclosed && Wants(state_.kmo, state_.kmoNearest) && reached_ == state_.pairs.size())
      KmoFromSums(sumR, squares);
  }

  // The columns of the pairs still open, each pair tried again.
  std::vector<int> OpenColumns(const RefinedInverse& x, const CertifiedInverse& certified,
                               const Blocks& blocks) {
    std::vector<char> wanted(store_.MatrixOrder, 0);
    for (std::size_t k = 0; k < reached_; ++k) {
      const SweepPair pair = state_.pairs[k];
      Decision& d = state_.pair[k];
      if (!Wants(d, state_.nearest[k]) || blocks.Apart(pair.i, pair.j)) continue;
      const std::optional<PairValueBound> p = PairFromRefined(x, certified.bound, pair);
      if (!p || !Settle(*p, k)) wanted[pair.i] = wanted[pair.j] = 1;
    }
    std::vector<int> columns;
    for (int c = 0; c < store_.MatrixOrder; ++c) {
      if (wanted[c]) columns.push_back(c);
    }
    return columns;
  }

  bool Settle(const PairValueBound& p, std::size_t k) {
    const std::optional<double> nearest = RoundsTo(p.p, p.error);
    if (!nearest) return false;
    state_.nearest[k] = *nearest;
    ++stats_.nearestFromRefinement;
    return true;
  }

  void KmoFromSums(const BoundedSum& sumR, const BoundedSum& squares) {
    const DoubleDouble r = sumR.Value(), s = squares.Value();
    if (!(r.hi >= 0x1p-900 && r.hi <= 0x1p900 && s.hi <= 0x1p900)) return;
    const DoubleDouble all = Add(r, s);
    const DoubleDouble kmo = Divide(r, all);
    const double share = sumR.Error() / r.hi + (sumR.Error() + squares.Error()) / all.hi;
    if (!(share <= 0x1p-40)) return;
    const double error = std::fabs(kmo.hi) * ((share * (1 + 0x1p-30) + kOperationsShare) * (1 + 0x1p-50));
    if (const std::optional<double> nearest = RoundsTo(kmo, error)) state_.kmoNearest = *nearest;
  }

  void FromBalls() {
    for (const long precision : {128L, 512L, 2048L}) {
      if (!Open() || !BallsAt(precision)) return;
    }
  }

  // One round at `precision` bits; false when the inverse or det M's sign
  // cannot be certified (a later round cannot do better).
  bool BallsAt(long precision) {
    const int n = store_.MatrixOrder;
    arb_mat_t m, x;
    arb_mat_init(m, n, n), arb_mat_init(x, n, n);
    arb_t det, product, p, squares, sumR, r;
    arb_init(det), arb_init(product), arb_init(p), arb_init(squares), arb_init(sumR), arb_init(r);
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) arb_set_d(arb_mat_entry(m, a, b), store_.CorrMatrix[a][b]);
    }
    bool certified = arb_mat_inv(x, m, precision);
    if (certified) {
      arb_mat_det(det, m, precision);
      certified = !arb_contains_zero(det);
    }
    bool allEnclosed = certified;
    for (std::size_t k = 0; certified && k < reached_; ++k) {
      const auto [i, j] = state_.pairs[k];
      Decision& d = state_.pair[k];
      arb_set_d(r, store_.CorrMatrix[i][j]);
      arb_addmul(sumR, r, r, precision);
      arb_mul(product, arb_mat_entry(x, i, i), arb_mat_entry(x, j, j), precision);
      if (!arb_is_positive(product)) {
        allEnclosed = false;
        continue;
      }
      arb_rsqrt(product, product, precision);
      arb_mul(p, arb_mat_entry(x, j, i), product, precision);
      if (arb_is_positive(det)) arb_neg(p, p);
      if (Wants(d, state_.nearest[k])) {
        if (const std::optional<double> nearest = BallRoundsTo(p)) {
          state_.nearest[k] = *nearest;
          ++stats_.nearestFromBalls;
        }
      }
      arb_addmul(squares, p, p, precision);
    }
    if (allEnclosed && Wants(state_.kmo, state_.kmoNearest) && reached_ == state_.pairs.size()) {
      arb_add(squares, squares, sumR, precision);
      arb_div(p, sumR, squares, precision);
      if (const std::optional<double> nearest = BallRoundsTo(p)) state_.kmoNearest = *nearest;
    }
    arb_clear(det), arb_clear(product), arb_clear(p), arb_clear(squares), arb_clear(sumR), arb_clear(r);
    arb_mat_clear(m), arb_mat_clear(x);
    return certified;
  }

  void FromExactCofactors() {
    const ExactCofactors cofactors(store_.CorrMatrix, store_.MatrixOrder);
    fmpz_t t, ci, cj;
    fmpq_t square, squares, sumR, r;
    fmpz_init(t), fmpz_init(ci), fmpz_init(cj);
    fmpq_init(square), fmpq_init(squares), fmpq_init(sumR), fmpq_init(r);
    bool allDefined = true;
    for (std::size_t k = 0; k < reached_; ++k) {
      const auto [i, j] = state_.pairs[k];
      Decision& d = state_.pair[k];
      SetDouble(r, store_.CorrMatrix[i][j]);
      fmpq_addmul(sumR, r, r);
      cofactors.Get(t, i, j);
      cofactors.Get(ci, i, i);
      cofactors.Get(cj, j, j);
      fmpz_mul(ci, ci, cj);
      if (fmpz_sgn(ci) <= 0) {
        allDefined = false;  // a failure, decided by the engine
        continue;
      }
      fmpz_mul(fmpq_numref(square), t, t);
      fmpz_set(fmpq_denref(square), ci);
      fmpq_canonicalise(square);
      fmpq_add(squares, squares, square);
      if (!Wants(d, state_.nearest[k])) continue;
      if (fmpz_is_zero(t)) {
        state_.nearest[k] = std::copysign(0.0, static_cast<double>(d.Value()));
      } else if (const std::optional<double> nearest = NearestRoot(square)) {
        state_.nearest[k] = fmpz_sgn(t) > 0 ? -*nearest : *nearest;  // p = -C(i, j) / ...
      }
      if (!std::isnan(state_.nearest[k])) ++stats_.nearestFromExact;
    }
    if (allDefined && Wants(state_.kmo, state_.kmoNearest) && reached_ == state_.pairs.size()) {
      fmpq_add(squares, squares, sumR);
      if (!fmpq_is_zero(squares)) {
        fmpq_div(squares, sumR, squares);
        state_.kmoNearest = NearestOf(squares).value_or(NAN);
      }
    }
    fmpz_clear(t), fmpz_clear(ci), fmpz_clear(cj);
    fmpq_clear(square), fmpq_clear(squares), fmpq_clear(sumR), fmpq_clear(r);
  }

  // The double nearest the rational x >= 0, ties to even; nothing beyond
  // the normal range (MPFR rounds to 53 bits without subnormals).
  static std::optional<double> NearestOf(const fmpq_t x) {
    mpfr_t v;
    mpfr_init2(v, 53);
    fmpq_get_mpfr(v, x, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    if (d != 0 && !(std::fabs(d) >= 0x1p-1022 && std::isfinite(d))) return std::nullopt;
    return d;
  }

  // The double nearest sqrt(square), square > 0: from a first guess, moved
  // until the square lies between those of the midpoints around it; on a
  // midpoint, the even double.
  static std::optional<double> NearestRoot(const fmpq_t square) {
    arb_t guess;
    arb_init(guess);
    arb_set_fmpq(guess, square, 128);
    arb_sqrt(guess, guess, 128);
    double d = arf_get_d(arb_midref(guess), ARF_RND_NEAR);
    arb_clear(guess);
    if (!std::isfinite(d)) return std::nullopt;
    fmpq_t below, above, m;
    fmpq_init(below), fmpq_init(above), fmpq_init(m);
    std::optional<double> nearest;
    for (int moves = 0; moves < 8 && !nearest; ++moves) {
      const double down = std::nextafter(d, 0.0), up = std::nextafter(d, HUGE_VAL);
      MidpointSquare(below, down, d, m);
      MidpointSquare(above, d, up, m);
      const int low = fmpq_cmp(square, below), high = fmpq_cmp(square, above);
      if (low < 0) {
        d = down;
      } else if (high > 0) {
        d = up;
      } else if (low == 0) {
        nearest = EvenOf(down, d);
      } else if (high == 0) {
        nearest = EvenOf(d, up);
      } else {
        nearest = d;
      }
    }
    fmpq_clear(below), fmpq_clear(above), fmpq_clear(m);
    return nearest;
  }

  // out = ((a + b) / 2)^2 exactly; m is scratch.
  static void MidpointSquare(fmpq_t out, double a, double b, fmpq_t m) {
    SetDouble(out, a);
    SetDouble(m, b);
    fmpq_add(out, out, m);
    fmpq_div_2exp(out, out, 1);
    fmpq_mul(out, out, out);
  }

  // Of two neighbouring doubles, the one whose last significand bit is 0.
  static double EvenOf(double a, double b) { return (std::bit_cast<std::uint64_t>(a) & 1) == 0 ? a : b; }

  const MatrixStore& store_;
  SweepState& state_;
  ExactSweepStats& stats_;
  const CertifiedInverse* certified_;
  std::size_t reached_;
};

}  // namespace

void RoundToNearestDoubles(const MatrixStore& store, SweepState& state, ExactSweepStats& stats,
                           const CertifiedInverse* certified) {
  Rounding(store, state, stats, certified).Run();
}

}  // namespace qalt::exact
