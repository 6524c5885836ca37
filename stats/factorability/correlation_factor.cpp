#include "stats/factorability/correlation_factor.h"

#include "stats/support/index_threads.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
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

// An extended value kept as two doubles whose sum is exactly that value.
// Loading a 10-byte value is several times slower than loading a double and
// adding another to it, and the sum gives back the very value, so the sums
// below read their operands from such cells. A value with more bits below
// double's range than it keeps (or beyond double's range) does not fit: Put
// says so, and the computation is done again on plain extended cells.
struct SplitCell {
  double high = 0;
  double low = 0;
};

Extended ValueOf(Extended cell) { return cell; }
Extended ValueOf(const SplitCell& cell) { return static_cast<Extended>(cell.high) + cell.low; }

bool SameValue(Extended a, Extended b) { return a == b && std::signbit(a) == std::signbit(b); }

// Stores x in cell; false when the cell does not give back exactly x.
bool Put(Extended& cell, Extended x) {
  cell = x;
  return true;
}
bool Put(SplitCell& cell, Extended x) {
  const auto high = static_cast<double>(x);
  // x - high is exact (at most 12 significant bits below high's last); for a
  // zero, high + high keeps its sign where high + 0 would not.
  cell = {high, x == 0 ? high : static_cast<double>(x - high)};
  return SameValue(ValueOf(cell), x);
}

enum class Triangle { Lower, Upper };

// One triangle of a square of cells, row by row: row k holds columns [0, k]
// (Lower) or [k, n) (Upper), and only those may be read or written; the
// other half is not kept (268 MB at 4096 variables). Each row begins and ends
// on a whole cache line of four cells, and rows of unequal lengths do not
// fall into the same cache sets as rows of one length a power of two apart
// would, which made the sums side by side wait on memory instead of on their
// additions.
template <class Cell, Triangle kTriangle>
class TriangleRows {
 public:
  explicit TriangleRows(int n) : order_(n), starts_(static_cast<std::size_t>(n)) {
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) {
      starts_[k] = at;
      at += static_cast<std::size_t>(End(k) - First(k));
    }
    values_.assign(at, Cell{});
  }
  int Order() const { return order_; }
  // Indexed by column: the row's first column is at Row(k)[First(k)], and
  // its start lies within the cells of the rows before it.
  Cell* Row(int k) { return values_.data() + (starts_[k] - static_cast<std::size_t>(First(k))); }
  const Cell* Row(int k) const { return values_.data() + (starts_[k] - static_cast<std::size_t>(First(k))); }

 private:
  int First(int k) const { return kTriangle == Triangle::Lower ? 0 : k / 4 * 4; }
  int End(int k) const { return ((kTriangle == Triangle::Lower ? k + 1 : order_) + 3) / 4 * 4; }
  int order_;
  std::vector<std::size_t> starts_;
  std::vector<Cell> values_;
};

template <class Cell>
using LowerRows = TriangleRows<Cell, Triangle::Lower>;
template <class Cell>
using UpperRows = TriangleRows<Cell, Triangle::Upper>;

static_assert(sizeof(SplitCell) == sizeof(Extended), "the cache lines above count 16-byte cells");

// Whether every cell written so far holds its value exactly; shared by the
// threads of one computation.
class Exactness {
 public:
  void Note(bool exact) {
    if (!exact) lost_.store(true, std::memory_order_relaxed);
  }
  bool Kept() const { return !lost_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> lost_{false};
};

enum class Accumulate { Add, Subtract };

// sums[c] plus or minus, term by term in rising t, rows[c][t] common[t] for
// t in [from, to), for each c < count.
template <Accumulate kHow, class Cell>
void InnerProducts(const Cell* const* rows, int count, const Cell* common, int from, int to, Extended* sums) {
  const auto step = [](Extended& sum, const Cell& a, Extended b) {
    if constexpr (kHow == Accumulate::Add) {
      sum += ValueOf(a) * b;
    } else {
      sum -= ValueOf(a) * b;
    }
  };
  if (count == kSideBySide) {
    Extended s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
    const Cell *a0 = rows[0], *a1 = rows[1], *a2 = rows[2], *a3 = rows[3];
    for (int t = from; t < to; ++t) {
      const Extended b = ValueOf(common[t]);
      step(s0, a0[t], b);
      step(s1, a1[t], b);
      step(s2, a2[t], b);
      step(s3, a3[t], b);
    }
    sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
    return;
  }
  for (int c = 0; c < count; ++c) {
    for (int t = from; t < to; ++t) step(sums[c], rows[c][t], ValueOf(common[t]));
  }
}

// The state of a group of rows that other groups wait for.
enum GroupState : int { kInWork, kDone, kRefused };

// Each group's state, which later groups wait for. The states change under
// one lock and waiters sleep on a condition variable: the C++ library's
// std::atomic wait lost wakeups here (a group found its earlier group done
// and still slept, about once in 300 runs at 256 variables). A state already
// settled is read without the lock.
class GroupBoard {
 public:
  explicit GroupBoard(int groups) : states_(static_cast<std::size_t>(groups)) {}

  // Waits until group g leaves kInWork; true when it is done. A group is
  // waited for only by later ones, each taken after it, so the earliest group
  // in work never waits.
  bool Await(int g) const {
    int now = states_[g].load(std::memory_order_acquire);
    if (now == kInWork) {
      std::unique_lock<std::mutex> lock(mutex_);
      settled_.wait(lock, [&] { return (now = states_[g].load(std::memory_order_acquire)) != kInWork; });
    }
    return now == kDone;
  }

  void Publish(int g, GroupState now) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      states_[g].store(now, std::memory_order_release);
    }
    settled_.notify_all();
  }

 private:
  std::vector<std::atomic<int>> states_;
  mutable std::mutex mutex_;
  mutable std::condition_variable settled_;
};

// R = L L^T into rows of L, by rows: l(i, k) = (r(i, k) - sum over t < k of
// l(i, t) l(k, t), in rising t) / l(k, k) and the pivot r(k, k) - sum over
// t < k of l(k, t)^2, entry by entry the arithmetic of the plain column by
// column loop. Row i needs only rows k < i, so groups of kSideBySide rows run
// on threads, each group taking rows k as they are completed; a group's sums
// share each load of row k.
template <class Cell>
struct Factor {
  LowerRows<Cell> lower;
  Extended logDeterminant = 0;
  std::optional<Refusal> refusal;  // a pivot not above the floor
  bool exact = true;               // every cell holds its value (always for Extended)
};

template <class Cell>
class RowFactorisation {
 public:
  explicit RowFactorisation(const ExtendedSquare& r)
      : r_(r),
        n_(r.order),
        floor_(n_ * std::numeric_limits<Extended>::epsilon()),
        groups_((n_ + kSideBySide - 1) / kSideBySide),
        board_(groups_),
        pivots_(static_cast<std::size_t>(n_)),
        factor_{LowerRows<Cell>(n_), 0, std::nullopt, true} {}

  Factor<Cell> Run() && {
    ForEachIndex(groups_, ThreadsForOrder(n_), [this](int g) { board_.Publish(g, FactoriseGroup(g)); });
    factor_.exact = exactness_.Kept();
    if (!factor_.refusal) {
      // In rising k, as the plain loop adds them.
      for (int k = 0; k < n_; ++k) factor_.logDeterminant += std::log(pivots_[k]);
    }
    return std::move(factor_);
  }

 private:
  // l(i, k) for the group's rows i > k, from r(i, k) and the terms t < k.
  void Entries(const Cell* const* rows, int first, int count, int k) {
    Extended sums[kSideBySide];
    for (int c = 0; c < count; ++c) sums[c] = r_(first + c, k);
    const Cell* lk = factor_.lower.Row(k);
    InnerProducts<Accumulate::Subtract>(rows, count, lk, 0, k, sums);
    const Extended diagonal = ValueOf(lk[k]);
    bool exact = true;
    for (int c = 0; c < count; ++c) exact &= Put(factor_.lower.Row(first + c)[k], sums[c] / diagonal);
    exactness_.Note(exact);
  }

  GroupState FactoriseGroup(int g) {
    const int first = g * kSideBySide;
    const int count = std::min(kSideBySide, n_ - first);
    const Cell* rows[kSideBySide];
    for (int c = 0; c < count; ++c) rows[c] = factor_.lower.Row(first + c);
    for (int k = 0; k < first; ++k) {
      if (k % kSideBySide == 0 && !board_.Await(k / kSideBySide)) return kRefused;
      Entries(rows, first, count, k);
    }
    for (int k = first; k < first + count; ++k) {
      const Cell* lk = factor_.lower.Row(k);
      Extended pivot = r_(k, k);
      for (int t = 0; t < k; ++t) pivot -= ValueOf(lk[t]) * ValueOf(lk[t]);
      if (!(pivot > floor_)) {
        // The only refusal: every later row waits for this one.
        factor_.refusal =
            RefusalAt(RefusalKind::NotPositiveDefinite, k, std::nullopt, static_cast<double>(pivot));
        return kRefused;
      }
      pivots_[k] = pivot;
      exactness_.Note(Put(factor_.lower.Row(k)[k], std::sqrt(pivot)));
      const int below = first + count - (k + 1);
      if (below > 0) Entries(rows + (k + 1 - first), k + 1, below, k);
    }
    return kDone;
  }

  const ExtendedSquare& r_;
  const int n_;
  const Extended floor_;
  const int groups_;
  GroupBoard board_;
  std::vector<Extended> pivots_;
  Factor<Cell> factor_;
  Exactness exactness_;
};

template <class Cell>
Factor<Cell> Factorise(const ExtendedSquare& r) {
  return RowFactorisation<Cell>(r).Run();
}

// L^-1 by forward substitution, column by column, each column kept as a row
// (the transpose of L^-1, upper triangular): column j of L^-1 has
// v(i, j) = -(sum over j <= t < i of l(i, t) v(t, j)) / l(i, i), the sum from
// 0 in rising t. The kSideBySide columns of a group run together, reading
// row i of L once; the group reads L and writes its own rows of vt only.
// False when a value does not fit its cell.
template <class Cell>
bool InvertColumns(const LowerRows<Cell>& l, int group, UpperRows<Cell>& vt) {
  const int n = l.Order();
  const int j0 = group * kSideBySide;
  const int count = std::min(kSideBySide, n - j0);
  const int shared = j0 + count;  // from here on every column of the group has terms
  bool exact = true;
  Cell* columns[kSideBySide];
  for (int c = 0; c < count; ++c) {
    columns[c] = vt.Row(j0 + c);
    exact &= Put(columns[c][j0 + c], 1 / ValueOf(l.Row(j0 + c)[j0 + c]));
  }
  for (int i = j0 + 1; i < n; ++i) {
    const Cell* li = l.Row(i);
    // Each column's terms before `shared`, one at a time.
    Extended sums[kSideBySide];
    int active = 0;
    for (; active < count && j0 + active < i; ++active) {
      Extended sum = 0;
      for (int t = j0 + active; t < std::min(i, shared); ++t)
        sum -= ValueOf(li[t]) * ValueOf(columns[active][t]);
      sums[active] = sum;
    }
    // Then, once every column of the group has terms, the rest side by side.
    if (i > shared) InnerProducts<Accumulate::Subtract>(columns, count, li, shared, i, sums);
    const Extended diagonal = ValueOf(li[i]);
    for (int c = 0; c < active; ++c) exact &= Put(columns[c][i], sums[c] / diagonal);
  }
  return exact;
}

// Rows [first, first + kSideBySide) of L^-T L^-1, left of the diagonal:
// (L^-T L^-1)_ij = sum over k >= max(i, j) of v_ki v_kj, from 0 in rising k,
// kSideBySide entries of row i together. The rows i take their turns at each
// group of rows j, which then stays in the nearest cache for the later ones.
// Reads rows of vt up to the last of these rows.
template <class Cell>
void ProductRows(const UpperRows<Cell>& vt, int first, ExtendedSquare& s) {
  const int n = vt.Order();
  const int last = std::min(n, first + kSideBySide) - 1;
  for (int j = 0; j <= last; j += kSideBySide) {
    const Cell* rows[kSideBySide];
    for (int c = 0; c < kSideBySide && j + c < n; ++c) rows[c] = vt.Row(j + c);
    for (int i = std::max(first, j); i <= last; ++i) {
      const int count = std::min(kSideBySide, i + 1 - j);
      Extended sums[kSideBySide] = {};
      InnerProducts<Accumulate::Add>(rows, count, vt.Row(i), i, n, sums);
      for (int c = 0; c < count; ++c) s(i, j + c) = sums[c];
    }
  }
}

// The upper triangle from the lower one, a tile at a time so that the
// column reads share cache lines. Copying the bytes moves each value
// without loading it onto the register stack.
void MirrorLower(ExtendedSquare& s) {
  constexpr int kTile = 16;
  const int n = s.order;
  for (int i0 = 0; i0 < n; i0 += kTile) {
    for (int j0 = 0; j0 <= i0; j0 += kTile) {
      for (int i = i0; i < std::min(n, i0 + kTile); ++i) {
        for (int j = j0; j < std::min(i, j0 + kTile); ++j) std::memcpy(&s(j, i), &s(i, j), sizeof(Extended));
      }
    }
  }
}

// R^-1 = L^-T L^-1, both triangles; none when a cell of L^-1 would not hold
// its value. Rows of L^-T are columns of L^-1, so every sum runs along rows.
// One set of threads takes the groups of columns of L^-1, then the groups of
// rows of the product, each of which waits for the groups of columns it
// reads (all taken before it, none of them waiting). Each product group
// writes its own rows left of the diagonal: the upper triangle is copied
// afterwards, since writing columns from several threads makes them wait on
// each other's cache lines.
template <class Cell>
std::optional<ExtendedSquare> InverseFromRows(const LowerRows<Cell>& l) {
  const int n = l.Order();
  const int groups = (n + kSideBySide - 1) / kSideBySide;
  UpperRows<Cell> vt(n);
  Exactness exactness;
  GroupBoard inverted(groups);
  ExtendedSquare s(n);
  ForEachIndex(2 * groups, ThreadsForOrder(n), [&](int index) {
    if (index < groups) {
      exactness.Note(InvertColumns(l, index, vt));
      inverted.Publish(index, kDone);
      return;
    }
    const int group = index - groups;
    for (int g = 0; g <= group; ++g) inverted.Await(g);
    ProductRows(vt, group * kSideBySide, s);
  });
  if (!exactness.Kept()) return std::nullopt;
  MirrorLower(s);
  return s;
}

// The rows of L in extended cells, which hold every value.
template <class Cell>
LowerRows<Extended> ExtendedRows(const LowerRows<Cell>& l) {
  const int n = l.Order();
  LowerRows<Extended> out(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) out.Row(i)[j] = ValueOf(l.Row(i)[j]);
  }
  return out;
}

// R^-1 from split rows of L, or from extended ones where L^-1 does not fit.
ExtendedSquare InverseOfSplit(const LowerRows<SplitCell>& l) {
  if (std::optional<ExtendedSquare> s = InverseFromRows(l)) return std::move(*s);
  return *InverseFromRows(ExtendedRows(l));
}

template <class Cell>
CholeskyFactor ToCholesky(const Factor<Cell>& f) {
  const int n = f.lower.Order();
  CholeskyFactor factor{ExtendedSquare(n), f.logDeterminant};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) factor.lower(i, j) = ValueOf(f.lower.Row(i)[j]);
  }
  return factor;
}

}  // namespace

Outcome<CholeskyFactor> FactoriseCorrelation(const ExtendedSquare& r) {
  const Factor<SplitCell> split = Factorise<SplitCell>(r);
  if (split.exact) {
    if (split.refusal) return *split.refusal;
    return ToCholesky(split);
  }
  const Factor<Extended> plain = Factorise<Extended>(r);
  if (plain.refusal) return *plain.refusal;
  return ToCholesky(plain);
}

ExtendedSquare InverseFromFactor(const CholeskyFactor& factor) {
  const int n = factor.lower.order;
  LowerRows<SplitCell> split(n);
  bool exact = true;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) exact &= Put(split.Row(i)[j], factor.lower(i, j));
  }
  if (exact) return InverseOfSplit(split);
  LowerRows<Extended> plain(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) plain.Row(i)[j] = factor.lower(i, j);
  }
  return *InverseFromRows(plain);
}

Outcome<InvertedCorrelation> InvertCorrelation(const TReal2DArray& m, bool keepMatrix) {
  Outcome<ExtendedSquare> r = CorrelationFromLower(m);
  if (!r.ok()) return r.refusal();
  // The inverse needs the factor alone: r is let go while it is formed and,
  // where kept, made again from m, as it was made the first time.
  const auto invertedFrom = [&](auto& factor, auto invert) {
    r.value() = ExtendedSquare();
    ExtendedSquare inverse = invert(factor.lower);
    return InvertedCorrelation{keepMatrix ? std::move(CorrelationFromLower(m).value()) : ExtendedSquare(),
                               std::move(inverse), factor.logDeterminant};
  };
  const Factor<SplitCell> split = Factorise<SplitCell>(r.value());
  if (split.exact) {
    if (split.refusal) return *split.refusal;
    return invertedFrom(split, [](const LowerRows<SplitCell>& l) { return InverseOfSplit(l); });
  }
  const Factor<Extended> plain = Factorise<Extended>(r.value());
  if (plain.refusal) return *plain.refusal;
  return invertedFrom(plain, [](const LowerRows<Extended>& l) { return *InverseFromRows(l); });
}

}  // namespace qalt
