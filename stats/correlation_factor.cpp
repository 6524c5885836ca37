#include "stats/correlation_factor.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace qalt {

namespace {

std::optional<Refusal> ShapeOrValueFault(const TReal2DArray& m) {
  if (m.empty()) return RefusalOf(RefusalKind::Empty);
  const int n = static_cast<int>(m.size());
  for (int i = 0; i < n; ++i) {
    if (static_cast<int>(m[i].size()) != n) return RefusalAt(RefusalKind::NotSquare, i);
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(m[i][j])) return RefusalAt(RefusalKind::NotFinite, i, j, m[i][j]);
    }
  }
  return std::nullopt;
}

}  // namespace

Outcome<ExtendedSquare> SymmetricFromLower(const TReal2DArray& m) {
  if (const auto fault = ShapeOrValueFault(m)) return *fault;
  const int n = static_cast<int>(m.size());
  ExtendedSquare s(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) s(i, j) = s(j, i) = m[i][j];
  }
  return s;
}

Outcome<ExtendedSquare> CorrelationFromLower(const TReal2DArray& m) {
  Outcome<ExtendedSquare> s = SymmetricFromLower(m);
  if (!s.ok()) return s;
  for (int i = 0; i < s.value().order; ++i) {
    if (std::fabs(m[i][i] - 1) > kDiagonalTolerance)
      return RefusalAt(RefusalKind::DiagonalNotOne, i, i, m[i][i]);
  }
  return s;
}

// The loops below run several independent sums side by side, each in the
// order and with the roundings of the plain loop (extended arithmetic has no
// fused or vector forms to change them), so the results are bit for bit
// those of one sum at a time; only the waits on each addition overlap.
namespace {

// This many sums share each load: enough to hide an addition's latency, few
// enough for the register stack.
constexpr int kSideBySide = 4;

// Rows of extended values a little longer than the order: rows 4096 bytes
// apart (order 256) fall into the same cache sets, and the sums side by side
// then wait on memory instead of on their additions.
class PaddedRows {
 public:
  explicit PaddedRows(int n)
      : order_(n), stride_(Stride(n)), values_(static_cast<std::size_t>(stride_) * n, 0) {}
  int Order() const { return order_; }
  Extended* Row(int k) { return &values_[static_cast<std::size_t>(k) * stride_]; }
  const Extended* Row(int k) const { return &values_[static_cast<std::size_t>(k) * stride_]; }

 private:
  // Whole cache lines per row, but not a multiple of 256 bytes.
  static int Stride(int n) {
    const int stride = (n + 3) / 4 * 4;
    return stride % 16 == 0 ? stride + 4 : stride;
  }
  int order_;
  int stride_;
  std::vector<Extended> values_;
};

enum class Accumulate { Add, Subtract };

// sums[c] plus or minus, term by term in rising t, rows[c][t] common[t] for
// t in [from, to), for each c < count.
template <Accumulate kHow>
void InnerProducts(const Extended* const* rows, int count, const Extended* common, int from, int to,
                   Extended* sums) {
  const auto step = [](Extended& sum, Extended a, Extended b) {
    if constexpr (kHow == Accumulate::Add) {
      sum += a * b;
    } else {
      sum -= a * b;
    }
  };
  if (count == kSideBySide) {
    Extended s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
    const Extended *a0 = rows[0], *a1 = rows[1], *a2 = rows[2], *a3 = rows[3];
    for (int t = from; t < to; ++t) {
      const Extended b = common[t];
      step(s0, a0[t], b);
      step(s1, a1[t], b);
      step(s2, a2[t], b);
      step(s3, a3[t], b);
    }
    sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
    return;
  }
  for (int c = 0; c < count; ++c) {
    for (int t = from; t < to; ++t) step(sums[c], rows[c][t], common[t]);
  }
}

// R = L L^T into rows of L; a pivot not above the floor refuses.
struct PaddedFactor {
  PaddedRows lower;
  Extended logDeterminant = 0;
};

Outcome<PaddedFactor> Factorise(const ExtendedSquare& r) {
  const int n = r.order;
  const Extended floor = n * std::numeric_limits<Extended>::epsilon();
  PaddedFactor f{PaddedRows(n), 0};
  PaddedRows& l = f.lower;
  for (int k = 0; k < n; ++k) {
    Extended* lk = l.Row(k);
    Extended pivot = r(k, k);
    for (int t = 0; t < k; ++t) pivot -= lk[t] * lk[t];
    if (!(pivot > floor)) {
      return RefusalAt(RefusalKind::NotPositiveDefinite, k, std::nullopt, static_cast<double>(pivot));
    }
    lk[k] = std::sqrt(pivot);
    f.logDeterminant += std::log(pivot);
    // l(i, k) = (r(i, k) - sum over t < k of l(i, t) l(k, t)) / l(k, k).
    for (int i = k + 1; i < n; i += kSideBySide) {
      const int count = std::min(kSideBySide, n - i);
      const Extended* rows[kSideBySide];
      Extended sums[kSideBySide];
      for (int c = 0; c < count; ++c) {
        rows[c] = l.Row(i + c);
        sums[c] = r(i + c, k);
      }
      InnerProducts<Accumulate::Subtract>(rows, count, lk, 0, k, sums);
      for (int c = 0; c < count; ++c) l.Row(i + c)[k] = sums[c] / lk[k];
    }
  }
  return f;
}

// Threads for the inverse of a matrix of order n: at 256 variables its two
// cubic steps take several milliseconds each, below 128 a thread would cost
// more than it saves.
int ThreadsForOrder(int n) { return n >= 128 ? 4 : 1; }

// work(k) for every k in [0, count), each once, on `threads` threads (this
// one among them), in the caller's floating-point environment. Each k's
// result is the same whichever thread computes it.
template <class Work>
void ForEachIndex(int count, int threads, const Work& work) {
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int k = next++; k < count; k = next++) work(k);
  };
  std::fenv_t environment;
  std::fegetenv(&environment);
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&] {
        std::fesetenv(&environment);
        run();
      });
    } catch (...) {
      break;  // no thread, or no memory for one: the same results, later
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

// L^-1 by forward substitution, column by column, each column kept as a row
// (the transpose of L^-1, upper triangular): column j of L^-1 has
// v(i, j) = -(sum over j <= t < i of l(i, t) v(t, j)) / l(i, i), the sum from
// 0 in rising t. kSideBySide columns run together, reading row i of L once.
PaddedRows TransposedLowerInverse(const PaddedRows& l) {
  const int n = l.Order();
  PaddedRows vt(n);
  // Each group of columns reads L and writes its own rows of vt only.
  ForEachIndex((n + kSideBySide - 1) / kSideBySide, ThreadsForOrder(n), [&](int group) {
    const int j0 = group * kSideBySide;
    const int count = std::min(kSideBySide, n - j0);
    const int shared = j0 + count;  // from here on every column of the group has terms
    Extended* columns[kSideBySide];
    for (int c = 0; c < count; ++c) {
      columns[c] = vt.Row(j0 + c);
      columns[c][j0 + c] = 1 / l.Row(j0 + c)[j0 + c];
    }
    for (int i = j0 + 1; i < n; ++i) {
      const Extended* li = l.Row(i);
      // Each column's terms before `shared`, one at a time.
      Extended sums[kSideBySide];
      int active = 0;
      for (; active < count && j0 + active < i; ++active) {
        Extended sum = 0;
        for (int t = j0 + active; t < std::min(i, shared); ++t) sum -= li[t] * columns[active][t];
        sums[active] = sum;
      }
      // Then, once every column of the group has terms, the rest side by side.
      if (i > shared) InnerProducts<Accumulate::Subtract>(columns, count, li, shared, i, sums);
      for (int c = 0; c < active; ++c) columns[c][i] = sums[c] / li[i];
    }
  });
  return vt;
}

// R^-1 = L^-T L^-1, both triangles.
ExtendedSquare InverseFromRows(const PaddedRows& l) {
  // Rows of L^-T are columns of L^-1, so the sums below run along rows.
  const int n = l.Order();
  const PaddedRows vt = TransposedLowerInverse(l);
  ExtendedSquare s(n);
  // (L^-T L^-1)_ij = sum over k >= max(i, j) of v_ki v_kj, from 0 in rising
  // k; kSideBySide entries of row i together.
  // Each row i writes s(i, j) and s(j, i) for j <= i only.
  ForEachIndex(n, ThreadsForOrder(n), [&](int i) {
    const Extended* vi = vt.Row(i);
    for (int j = 0; j <= i; j += kSideBySide) {
      const int count = std::min(kSideBySide, i + 1 - j);
      const Extended* rows[kSideBySide];
      Extended sums[kSideBySide];
      for (int c = 0; c < count; ++c) {
        rows[c] = vt.Row(j + c);
        sums[c] = 0;
      }
      InnerProducts<Accumulate::Add>(rows, count, vi, i, n, sums);
      for (int c = 0; c < count; ++c) s(i, j + c) = s(j + c, i) = sums[c];
    }
  });
  return s;
}

}  // namespace

Outcome<CholeskyFactor> FactoriseCorrelation(const ExtendedSquare& r) {
  const Outcome<PaddedFactor> f = Factorise(r);
  if (!f.ok()) return f.refusal();
  const int n = r.order;
  CholeskyFactor factor{ExtendedSquare(n), f.value().logDeterminant};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) factor.lower(i, j) = f.value().lower.Row(i)[j];
  }
  return factor;
}

ExtendedSquare InverseFromFactor(const CholeskyFactor& factor) {
  const int n = factor.lower.order;
  PaddedRows l(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) l.Row(i)[j] = factor.lower(i, j);
  }
  return InverseFromRows(l);
}

Outcome<InvertedCorrelation> InvertCorrelation(const TReal2DArray& m) {
  Outcome<ExtendedSquare> r = CorrelationFromLower(m);
  if (!r.ok()) return r.refusal();
  const Outcome<PaddedFactor> f = Factorise(r.value());
  if (!f.ok()) return f.refusal();
  return InvertedCorrelation{std::move(r.value()), InverseFromRows(f.value().lower)};
}

}  // namespace qalt
