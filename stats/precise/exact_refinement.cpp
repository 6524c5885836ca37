// The exact engine beyond the orders of its whole-matrix stages: the double
// inverse's bound from its factors, then from its observed residual
// (column_residuals.h), then the columns of X = M^-1 that the pairs still
// open need, refined.
//
// A column x of X e_c is held as hi + lo (two doubles, exactly their sum).
// Its residual r = e_c - M x gives X e_c - x = X r exactly. Each row of r is
// summed from exact products (fma) with every rounding of the sum kept
// (TwoSum), so r is known to within a few units of 2^-106 of sum |M||x|.
// With |X - X^| <= bound.Entry (inverse_bound.h),
//   |X r|[k] <= sum_l (|X^[k][l]| + rowNorm[k] colResidual[l]) |r|[l]
//            <= rowNorm[k] (||r|| + sum_l colResidual[l] |r|[l]),
// which encloses every entry of the column. Each step x += X^ r shrinks r by
// about ||I - M X^|| until the rounding error of r itself ends it (one or
// two steps); the three entries of a pair then enclose p in ball arithmetic
// as in the other stages. The columns are independent: each is refined on
// one thread, several at once, and kept only at the entries the decisions
// read; there is no budget of columns: every value that double-double
// precision settles is settled. A KMO value that the double inverse's
// enclosures leave open takes its sums from every column refined.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <arb.h>

#include "stats/certify/value_enclosures.h"
#include "stats/inverse/column_residuals.h"
#include "stats/precise/exact_state.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/cancellation.h"

namespace qalt::exact {
namespace {

using fast::Gamma;
using fast::kBoundSlack;
using fast::kUnit;

// The precision of the balls a pair's quotient is formed in: far beyond the
// column's own, so that their rounding never decides anything.
constexpr long kBallPrecision = 256;
// Steps of refinement for one column; each one gains the digits of the
// inverse's own accuracy, so a few reach double-double's precision.
constexpr int kMostSteps = 8;
// s + c with s = a + b exactly as two doubles.
struct TwoSum {
  double s;
  double e;
};
TwoSum Add(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  return {s, (a - (s - z)) + (b - z)};
}

// One row of the residual: delta - sum_l row[l] (hi[l] + lo[l]) lies within
// error of s + c.
struct ResidualRow {
  double s = 0;
  double c = 0;
  double error = 0;
};

// The row's products are taken in kLanes interleaved chains, each kept as
// s + c as below, so that the chains run side by side; the chains then join
// by the same exact sums. c gathers at most 3n / kLanes + 5 kLanes terms
// (the row's last few products go to the first chain) along any one chain
// of additions, each rounded once more: inside the 3n + 4 of the bound at
// the orders refined here (above 256). Sixteen chains hide the latency of
// their additions.
// A second copy for processors with fused multiply-add runs the lanes as
// vectors (the same operations in the same order: the same result).
constexpr int kLanes = 16;

__attribute__((target_clones("fma", "default"))) ResidualRow ResidualOfRow(const double* row, int n,
                                                                           double delta, const double* hi,
                                                                           const double* lo) {
  double s[kLanes] = {delta}, c[kLanes] = {}, rounded[kLanes] = {};
  int l = 0;
  for (; l + kLanes <= n; l += kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const double a = row[l + lane], h = hi[l + lane];
      const double p = a * h;
      const double ep = std::fma(a, h, -p);  // a h = p + ep exactly
      const double q = a * lo[l + lane];     // rounded: its error is in `rounded`
      const TwoSum sum = Add(s[lane], -p);   // s - p = sum.s + sum.e exactly
      s[lane] = sum.s;
      c[lane] += sum.e - ep - q;
      rounded[lane] += std::fabs(sum.e) + std::fabs(ep) + std::fabs(q);
    }
  }
  for (; l < n; ++l) {
    const double a = row[l];
    const double p = a * hi[l];
    const double ep = std::fma(a, hi[l], -p);
    const double q = a * lo[l];
    const TwoSum sum = Add(s[0], -p);
    s[0] = sum.s;
    c[0] += sum.e - ep - q;
    rounded[0] += std::fabs(sum.e) + std::fabs(ep) + std::fabs(q);
  }
  double total = s[0], correction = c[0], roundedTotal = rounded[0];
  for (int lane = 1; lane < kLanes; ++lane) {
    const TwoSum sum = Add(total, s[lane]);
    total = sum.s;
    correction += sum.e + c[lane];
    roundedTotal += std::fabs(sum.e) + rounded[lane];
  }
  // c sums 3n terms and more, each rounded once more, and q errs by u |q|;
  // an absolute part covers the products that underflow.
  const double error =
      (Gamma(3.0 * n + 4, kUnit) * roundedTotal + 8.0 * n * fast::kSubnormalUnit) * kBoundSlack;
  return {total, correction, error};
}

// Column c of X, refined.
class RefinedColumn {
 public:
  RefinedColumn(const MatrixStore& store, const CertifiedInverse& certified, int c)
      : store_(store), x_(certified.inverse), bound_(certified.bound), c_(c), n_(store.MatrixOrder) {
    hi_.assign(x_.Column(c), x_.Column(c) + n_);
    lo_.assign(n_, 0.0);
    Refine();
  }

  double Hi(int k) const { return hi_[k]; }
  double Lo(int k) const { return lo_[k]; }
  // |X[k][c] - (hi + lo)| <= rowNorm[k] * RadiusFactor(). Of the bound's
  // first sum, sum_l |X^[k][l]| |r|[l] <= ||X^[k][:]|| ||r|| (Cauchy-Schwarz),
  // which costs nothing per entry.
  double RadiusFactor() const {
    return (residualNorm_ + weightedResidual_) * (1 + Gamma(n_ + 2.0, kUnit)) * kBoundSlack * kBoundSlack;
  }

 private:
  // |r| for the current hi + lo, bounded above.
  struct Residual {
    double largest = 0;  // of its entries
    double error = 0;    // the largest part of an entry's bound that is rounding error
  };
  Residual ComputeResidual() {
    residualMid_.resize(n_);
    residualAbs_.resize(n_);
    Residual residual;
    for (int k = 0; k < n_; ++k) {
      const ResidualRow row =
          ResidualOfRow(store_.CorrMatrix[k].data(), n_, k == c_ ? 1.0 : 0.0, hi_.data(), lo_.data());
      // s and c largely cancel: their exact sum as two doubles, which
      // bound it tightly.
      const TwoSum sum = Add(row.s, row.c);
      residualMid_[k] = sum.s;
      residualAbs_[k] = (std::fabs(sum.s) + std::fabs(sum.e)) * (1 + 4 * kUnit) + row.error;
      residual.largest = std::max(residual.largest, residualAbs_[k]);
      residual.error = std::max(residual.error, row.error);
    }
    return residual;
  }

  // x += X^ r, by columns of X^ (no library call: columns are refined on
  // several threads at once).
  void Step() {
    std::vector<double> d(n_, 0.0);
    for (int l = 0; l < n_; ++l) {
      const double* column = x_.Column(l);
      const double factor = residualMid_[l];
      for (int k = 0; k < n_; ++k) d[k] += column[k] * factor;
    }
    for (int k = 0; k < n_; ++k) {
      const TwoSum high = Add(hi_[k], d[k]);
      const TwoSum whole = Add(high.s, high.e + lo_[k]);
      hi_[k] = whole.s;
      lo_[k] = whole.e;
    }
  }

  // Steps while each still shrinks the residual; the best column is kept. A
  // residual within 16 times its own rounding error cannot shrink much more.
  void Refine() {
    Residual residual = ComputeResidual();
    for (int step = 0; step < kMostSteps && residual.largest > 0; ++step) {
      const std::vector<double> hi = hi_, lo = lo_, mid = residualMid_, abs = residualAbs_;
      Step();
      const Residual next = ComputeResidual();
      if (!(next.largest < residual.largest)) {
        hi_ = hi, lo_ = lo, residualMid_ = mid, residualAbs_ = abs;
        break;
      }
      const bool slowing = next.largest > residual.largest / 16 || next.largest <= 16 * next.error;
      residual = next;
      if (slowing) break;
    }
    weightedResidual_ = 0;
    double largest = 0;
    for (int l = 0; l < n_; ++l) {
      weightedResidual_ += bound_.colResidual[l] * residualAbs_[l];
      largest = std::max(largest, residualAbs_[l]);
    }
    // ||r|| <= sqrt(n) max |r|, which no square can take below the range.
    residualNorm_ = std::sqrt(static_cast<double>(n_)) * largest * (1 + 4 * kUnit);
  }

  const MatrixStore& store_;
  const fast::Inverse& x_;
  const fast::InverseBound& bound_;
  int c_;
  int n_;
  std::vector<double> hi_, lo_;
  std::vector<double> residualMid_, residualAbs_;
  double weightedResidual_ = 0;
  double residualNorm_ = 0;  // >= ||r||
};

// The entries of a refined column that the decisions read: a column is
// refined whole but kept only at the rows asked for, so that refining every
// column holds no second inverse.
class KeptColumn {
 public:
  KeptColumn(const RefinedColumn& column, std::vector<int> rows)
      : rows_(std::move(rows)), radiusFactor_(column.RadiusFactor()) {
    hi_.reserve(rows_.size()), lo_.reserve(rows_.size());
    for (const int k : rows_) hi_.push_back(column.Hi(k)), lo_.push_back(column.Lo(k));
  }

  // Whether every row of `rows` (rising) is kept.
  bool Holds(const std::vector<int>& rows) const {
    return std::includes(rows_.begin(), rows_.end(), rows.begin(), rows.end());
  }

  // Entry k (a row kept) as mid = hi + lo with |X[k][c] - mid| <= radius.
  void Enclose(arb_t out, int k, const fast::InverseBound& bound) const {
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), k);
    if (found == rows_.end() || *found != k)
      throw std::logic_error("a refined column's row that was not kept");
    const std::size_t at = static_cast<std::size_t>(found - rows_.begin());
    arb_set_d(out, hi_[at]);
    arb_t lo;
    arb_init(lo);
    arb_set_d(lo, lo_[at]);
    arb_add(out, out, lo, kBallPrecision);
    arb_clear(lo);
    mag_t error;
    mag_init(error);
    mag_set_d(error, bound.rowNorm[k] * radiusFactor_ * kBoundSlack);
    arb_add_error_mag(out, error);
    mag_clear(error);
  }

 private:
  std::vector<int> rows_;  // rising
  std::vector<double> hi_, lo_;
  double radiusFactor_;
};

// The refined columns asked for, each kept at the rows asked for with it;
// made side by side on the processor's cores, each column on one thread from
// data that none of them writes.
class RefinedColumns {
 public:
  RefinedColumns(const MatrixStore& store, const CertifiedInverse& certified, const CancelToken* cancel)
      : store_(store), certified_(certified), cancel_(cancel), kept_(store.MatrixOrder) {}

  // Refines the columns c with rows[c] not empty (rising rows, the
  // column's own among them) that are not refined at those rows yet.
  void Add(const std::vector<std::vector<int>>& rows) {
    std::vector<int> wanted;
    for (int c = 0; c < static_cast<int>(rows.size()); ++c) {
      if (!rows[c].empty() && !(kept_[c] && kept_[c]->Holds(rows[c]))) wanted.push_back(c);
    }
    // Every column refined may take a second at the largest orders: a stop
    // is heeded between them.
    RunOnCores(wanted.size(), [&](std::size_t k) {
      ThrowIfCancelled(cancel_);
      const int c = wanted[k];
      const RefinedColumn column(store_, certified_, c);
      kept_[c] = std::make_unique<KeptColumn>(column, rows[c]);
    });
  }

  const KeptColumn* Get(int c) const { return kept_[c].get(); }

 private:
  // work(0), ..., work(count - 1), on up to every core.
  template <typename Work>
  static void RunOnCores(std::size_t count, const Work& work) {
    const std::size_t threads = std::min<std::size_t>(count, AllCores());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto worker = [&] {
      for (std::size_t k = next++; k < count; k = next++) {
        try {
          work(k);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failureMutex);
          if (!failure) failure = std::current_exception();
        }
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
  }

  const MatrixStore& store_;
  const CertifiedInverse& certified_;
  const CancelToken* cancel_;
  std::vector<std::unique_ptr<KeptColumn>> kept_;  // by column; empty where not refined
};

// Balls that live as long as the object.
class PairBalls {
 public:
  PairBalls() { arb_init(xi), arb_init(xj), arb_init(x), arb_init(product); }
  ~PairBalls() { arb_clear(xi), arb_clear(xj), arb_clear(x), arb_clear(product); }
  PairBalls(const PairBalls&) = delete;
  PairBalls& operator=(const PairBalls&) = delete;

  arb_t xi, xj, x, product;
};

// p(i, j) = -sign(D) X[j][i] / sqrt(X[i][i] X[j][j]) from the refined
// columns, in b.x; the sign of X[i][i] X[j][j] when it is certain (0 when
// not).
int PairBall(const KeptColumn& ci, const KeptColumn& cj, const fast::InverseBound& bound, SweepPair pair,
             PairBalls& b) {
  ci.Enclose(b.xi, pair.i, bound);
  ci.Enclose(b.x, pair.j, bound);
  cj.Enclose(b.xj, pair.j, bound);
  arb_mul(b.product, b.xi, b.xj, kBallPrecision);
  if (arb_is_negative(b.product)) return -1;
  if (!arb_is_positive(b.product)) return 0;
  arb_rsqrt(b.product, b.product, kBallPrecision);
  arb_mul(b.x, b.x, b.product, kBallPrecision);
  if (bound.detSign > 0) arb_neg(b.x, b.x);
  return 1;
}

// Where a ball that does not decide its value lies: the exact value lies
// within the ball's whole width of a rounding boundary inside it.
RefinedReach ReachOf(const arb_t ball) {
  RefinedReach reach;
  reach.mid = arf_get_d(arb_midref(ball), ARF_RND_NEAR);
  reach.width = 2 * mag_get_d(arb_radref(ball));
  return reach;
}

void DecideFromColumns(const KeptColumn& ci, const KeptColumn& cj, const fast::InverseBound& bound,
                       SweepPair pair, Decision& decision, std::optional<RefinedReach>& reach) {
  PairBalls b;
  const int productSign = PairBall(ci, cj, bound, pair, b);
  if (productSign < 0) decision.outcome = Outcome::InvalidOperation;
  if (productSign > 0) DecideFromBall(decision, b.x);
  if (productSign > 0 && decision.IsOpen()) reach = ReachOf(b.x);
}

// Every row above and on the diagonal of every column: what the KMO value's
// sums read (column i at rows j <= i, each column at its diagonal).
std::vector<std::vector<int>> RowsUpToDiagonal(int n) {
  std::vector<std::vector<int>> rows(n);
  for (int c = 0; c < n; ++c) {
    rows[c].resize(c + 1);
    std::iota(rows[c].begin(), rows[c].end(), 0);
  }
  return rows;
}

// Every pair has its value, but the enclosures from the double inverse leave
// the KMO value open: every column refined, each p^2 from its refined
// columns, the sums in balls.
void DecideKmoFromRefinedColumns(const MatrixStore& store, const CertifiedInverse& certified,
                                 RefinedColumns& columns, SweepState& state) {
  const int n = store.MatrixOrder;
  columns.Add(RowsUpToDiagonal(n));
  PairBalls b;  // b.xi: S_r, b.xj: the sum of p^2
  arb_zero(b.xi), arb_zero(b.xj);
  for (int i = 1; i < n; ++i) {
    const KeptColumn& ci = *columns.Get(i);
    for (int j = 0; j < i; ++j) {
      arb_set_d(b.product, store.CorrMatrix[i][j]);
      arb_addmul(b.xi, b.product, b.product, kBallPrecision);
      PairBalls p;
      if (PairBall(ci, *columns.Get(j), certified.bound, {i, j}, p) <= 0) return;
      arb_addmul(b.xj, p.x, p.x, kBallPrecision);
    }
  }
  arb_add(b.xj, b.xj, b.xi, kBallPrecision);  // S_all
  if (arb_contains_zero(b.xj)) return;
  arb_div(b.x, b.xi, b.xj, kBallPrecision);
  DecideFromBall(state.kmo, b.x);
  if (state.kmo.IsOpen()) state.kmoReach = ReachOf(b.x);
}

// The rows that the open pairs read of each column: column i at rows i and
// j, column j at row j, for each open pair (i, j) that the sweep reaches.
std::vector<std::vector<int>> RowsOfOpenPairs(const SweepState& state, int n) {
  std::vector<std::vector<int>> rows(n);
  const std::size_t reached = state.Reached();
  for (std::size_t k = 0; k < reached; ++k) {
    if (!state.pair[k].IsOpen()) continue;
    const SweepPair pair = state.pairs[k];
    rows[pair.i].push_back(pair.i);
    rows[pair.i].push_back(pair.j);
    rows[pair.j].push_back(pair.j);
  }
  for (std::vector<int>& r : rows) {
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
  }
  return rows;
}

// The open pairs in sweep order, each from its refined columns, up to the
// first that they do not settle (Unsettled).
void DecideFromRefinedColumns(const CertifiedInverse& certified, RefinedColumns& columns, SweepState& state,
                              ExactSweepStats& stats) {
  columns.Add(RowsOfOpenPairs(state, certified.inverse.n));
  const std::size_t reached = state.Reached();
  for (std::size_t k = 0; k < reached; ++k) {
    Decision& decision = state.pair[k];
    if (!decision.IsOpen()) continue;
    const SweepPair pair = state.pairs[k];
    DecideFromColumns(*columns.Get(pair.i), *columns.Get(pair.j), certified.bound, pair, decision,
                      state.pairReach);
    if (decision.IsOpen()) {
      decision.outcome = Outcome::Unsettled;
      return;
    }
    ++stats.fromRefinedColumns;
  }
}

bool OffDiagonalZero(const MatrixStore& store) {
  for (int r = 0; r < store.MatrixOrder; ++r) {
    for (int c = 0; c < store.MatrixOrder; ++c) {
      if (r != c && store.CorrMatrix[r][c] != 0) return false;
    }
  }
  return true;
}

}  // namespace

void DecideLargeOrder(const MatrixStore& store, std::optional<CertifiedInverse>& certified, SweepState& state,
                      ExactSweepStats& stats, const CancelToken* cancel) {
  if (!certified) {
    state.noCertifiedInverse = true;
    state.pair.front().outcome = Outcome::Unsettled;
    return;
  }
  std::optional<ValueEnclosure> kmo = DecideFromInverse(store, *certified, state, stats);
  if (!state.Done()) {
    // The factors' backward error leaves far more open than the inverse's
    // actual error does: its observed residual decides nearly all the rest.
    ThrowIfCancelled(cancel);
    certified->bound = TightenedByResiduals(store.CorrMatrix, certified->inverse, certified->bound);
    ThrowIfCancelled(cancel);
    const int fromBound = stats.fromDoubleInverse;
    kmo = DecideFromInverse(store, *certified, state, stats);
    stats.fromObservedResiduals = stats.fromDoubleInverse - fromBound;
    stats.fromDoubleInverse = fromBound;
  }
  RefinedColumns columns(store, *certified, cancel);
  if (state.PairsOpen()) DecideFromRefinedColumns(*certified, columns, state, stats);
  if (kmo && state.KmoOpen()) DecideKmo(*kmo, state);
  if (kmo && state.KmoOpen()) DecideKmoFromRefinedColumns(store, *certified, columns, state);
  // A diagonal matrix has a diagonal inverse: every r and p is exactly zero,
  // and so is S_all, which no enclosure can show.
  if (state.KmoOpen()) {
    state.kmo.outcome = OffDiagonalZero(store) ? Outcome::InvalidOperation : Outcome::Unsettled;
  }
}

}  // namespace qalt::exact
