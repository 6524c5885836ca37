// The exact engine beyond the orders of its whole-matrix stages: the columns
// of X = M^-1 that the pairs left open by the double inverse need, refined.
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
// one thread, several at once. A KMO value that the double inverse's
// enclosures leave open takes its sums from every column refined.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arb.h>

#include "stats/ahead_pool.h"
#include "stats/bound_arithmetic.h"
#include "stats/exact_state.h"
#include "stats/value_enclosures.h"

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
// The entries of the matrix all refined columns may read, summed: some
// seconds of work at any order, for a few hundred columns at 2048
// variables, where the double inverse's bound leaves about one pair in
// twenty thousand open.
constexpr double kMostEntriesRead = 0x1p33;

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

// Column c of X, refined; each entry enclosed.
class RefinedColumn {
 public:
  RefinedColumn(const MatrixStore& store, const CertifiedInverse& certified, int c)
      : store_(store), x_(certified.inverse), bound_(certified.bound), c_(c), n_(store.MatrixOrder) {
    hi_.assign(x_.Column(c), x_.Column(c) + n_);
    lo_.assign(n_, 0.0);
    Refine();
  }

  // The entry k of the column as mid = hi + lo with |X[k][c] - mid| <= radius.
  // Of the bound's first sum, sum_l |X^[k][l]| |r|[l] <= ||X^[k][:]|| ||r||
  // (Cauchy-Schwarz), which costs nothing per entry.
  void Enclose(arb_t out, int k) const {
    const double radius = bound_.rowNorm[k] * (residualNorm_ + weightedResidual_) *
                          (1 + Gamma(n_ + 2.0, kUnit)) * kBoundSlack * kBoundSlack;
    arb_set_d(out, hi_[k]);
    arb_t lo;
    arb_init(lo);
    arb_set_d(lo, lo_[k]);
    arb_add(out, out, lo, kBallPrecision);
    arb_clear(lo);
    mag_t error;
    mag_init(error);
    mag_set_d(error, radius);
    arb_add_error_mag(out, error);
    mag_clear(error);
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

// The refined columns asked for, in the order they are first asked for, up
// to the budget of entries read; made side by side on the processor's
// cores, each column on one thread from data that none of them writes.
class RefinedColumns {
 public:
  RefinedColumns(const MatrixStore& store, const CertifiedInverse& certified)
      : store_(store), certified_(certified) {
    const double entries = static_cast<double>(store.MatrixOrder) * store.MatrixOrder;
    most_ = std::max<std::size_t>(4, static_cast<std::size_t>(kMostEntriesRead / (entries * 4)));
  }

  // Refines the wanted columns not refined yet, while the budget lasts.
  void Add(const std::vector<int>& wanted) {
    const std::size_t first = columns_.size();
    for (const int c : wanted) {
      if (index_.size() == most_) break;
      index_.try_emplace(c, index_.size());
    }
    columns_.resize(index_.size());
    std::vector<int> order(index_.size());
    for (const auto& [c, k] : index_) order[k] = c;
    RunOnCores(columns_.size() - first, [&](std::size_t k) {
      columns_[first + k] = std::make_unique<RefinedColumn>(store_, certified_, order[first + k]);
    });
  }

  // Nothing for a column beyond the budget.
  const RefinedColumn* Get(int c) const {
    const auto found = index_.find(c);
    return found == index_.end() ? nullptr : columns_[found->second].get();
  }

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
  std::size_t most_;
  std::unordered_map<int, std::size_t> index_;
  std::vector<std::unique_ptr<RefinedColumn>> columns_;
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
int PairBall(const RefinedColumn& ci, const RefinedColumn& cj, int detSign, SweepPair pair, PairBalls& b) {
  ci.Enclose(b.xi, pair.i);
  ci.Enclose(b.x, pair.j);
  cj.Enclose(b.xj, pair.j);
  arb_mul(b.product, b.xi, b.xj, kBallPrecision);
  if (arb_is_negative(b.product)) return -1;
  if (!arb_is_positive(b.product)) return 0;
  arb_rsqrt(b.product, b.product, kBallPrecision);
  arb_mul(b.x, b.x, b.product, kBallPrecision);
  if (detSign > 0) arb_neg(b.x, b.x);
  return 1;
}

void DecideFromColumns(const RefinedColumn& ci, const RefinedColumn& cj, int detSign, SweepPair pair,
                       Decision& decision) {
  PairBalls b;
  const int productSign = PairBall(ci, cj, detSign, pair, b);
  if (productSign < 0) decision.outcome = Outcome::InvalidOperation;
  if (productSign > 0) DecideFromBall(decision, b.x);
}

// Every pair has its value, but the enclosures from the double inverse leave
// the KMO value open: every column refined (while the budget lasts), each
// p^2 from its refined columns or else from its enclosure in double, the
// sums in balls.
void DecideKmoFromRefinedColumns(const MatrixStore& store, const CertifiedInverse& certified,
                                 RefinedColumns& columns, SweepState& state) {
  const int n = store.MatrixOrder;
  std::vector<int> all(n);
  std::iota(all.begin(), all.end(), 0);
  columns.Add(all);
  const InverseDiagonal diagonal(certified.inverse, certified.bound);
  std::vector<double> estimate(n), radius(n);
  PairBalls b;  // b.xi: S_r, b.xj: the sum of p^2
  arb_zero(b.xi), arb_zero(b.xj);
  for (int i = 1; i < n; ++i) {
    EncloseRowInDouble(certified.inverse, certified.bound, diagonal, i, estimate.data(), radius.data());
    const RefinedColumn* ci = columns.Get(i);
    for (int j = 0; j < i; ++j) {
      arb_set_d(b.product, store.CorrMatrix[i][j]);
      arb_addmul(b.xi, b.product, b.product, kBallPrecision);
      const RefinedColumn* cj = columns.Get(j);
      if (ci && cj) {
        PairBalls p;
        if (PairBall(*ci, *cj, certified.bound.detSign, {i, j}, p) <= 0) return;
        arb_addmul(b.xj, p.x, p.x, kBallPrecision);
      } else if (!std::isnan(radius[j])) {
        arb_set_d(b.x, estimate[j]);
        mag_t error;
        mag_init(error);
        mag_set_d(error, radius[j]);
        arb_add_error_mag(b.x, error);
        mag_clear(error);
        arb_addmul(b.xj, b.x, b.x, kBallPrecision);
      } else {
        return;  // rare: not worth the extended enclosure's conversion
      }
    }
  }
  arb_add(b.xj, b.xj, b.xi, kBallPrecision);  // S_all
  if (arb_contains_zero(b.xj)) return;
  arb_div(b.x, b.xi, b.xj, kBallPrecision);
  DecideFromBall(state.kmo, b.x);
}

// The open pairs in sweep order, each from its refined columns, up to the
// first that they do not settle (Unsettled).
void DecideFromRefinedColumns(const CertifiedInverse& certified, RefinedColumns& columns, SweepState& state,
                              ExactSweepStats& stats) {
  const std::size_t reached = state.Reached();
  std::vector<int> wanted;
  for (std::size_t k = 0; k < reached; ++k) {
    if (!state.pair[k].IsOpen()) continue;
    wanted.push_back(state.pairs[k].i);
    wanted.push_back(state.pairs[k].j);
  }
  columns.Add(wanted);
  for (std::size_t k = 0; k < reached; ++k) {
    Decision& decision = state.pair[k];
    if (!decision.IsOpen()) continue;
    const SweepPair pair = state.pairs[k];
    const RefinedColumn* ci = columns.Get(pair.i);
    const RefinedColumn* cj = ci ? columns.Get(pair.j) : nullptr;
    if (cj) DecideFromColumns(*ci, *cj, certified.bound.detSign, pair, decision);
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

void DecideLargeOrder(const MatrixStore& store, SweepState& state, ExactSweepStats& stats) {
  const std::optional<CertifiedInverse> certified = CertifyInverse(store);
  if (!certified) {
    state.noCertifiedInverse = true;
    state.pair.front().outcome = Outcome::Unsettled;
    return;
  }
  const std::optional<ValueEnclosure> kmo = DecideFromInverse(store, *certified, state, stats);
  RefinedColumns columns(store, *certified);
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
