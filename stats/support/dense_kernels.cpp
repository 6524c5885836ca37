#include "stats/support/dense_kernels.h"

#include "stats/support/ahead_pool.h"
#include "stats/support/index_threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace qalt::dense {
namespace {

// The helpers below pass vectors by value but are always inlined: no call
// between forms ever passes one, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles side by side: two SSE2 registers in the baseline form, one
// AVX2 register in the other. Each lane is an entry of its own.
typedef double Lanes __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Lanes Broadcast(double x) { return Lanes{x, x, x, x}; }

std::size_t At(int row, int column, int ld) {
  return static_cast<std::size_t>(column) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(row);
}

// The register block: 8 rows by 4 columns of C, from packed A (8 values a
// step) and four columns of B.
constexpr int kRows = 8;
constexpr int kColumns = 4;
// A's block in the packed buffer (fits the second-level cache) and B's depth
// per pass (four columns of it fit the first-level cache).
constexpr int kBlockRows = 256;
constexpr int kDepth = 256;

// C(8 x 4) -= A(8 x k) B(k x 4), A packed 8 values a step.
[[gnu::always_inline]] inline void Block8x4(int k, const double* packed, const double* b, int ldb, double* c,
                                            int ldc) {
  const double* b0 = b;
  const double* b1 = b + ldb;
  const double* b2 = b + 2 * static_cast<std::size_t>(ldb);
  const double* b3 = b + 3 * static_cast<std::size_t>(ldb);
  double* c0 = c;
  double* c1 = c + ldc;
  double* c2 = c + 2 * static_cast<std::size_t>(ldc);
  double* c3 = c + 3 * static_cast<std::size_t>(ldc);
  Lanes c00 = Load(c0), c01 = Load(c0 + 4), c10 = Load(c1), c11 = Load(c1 + 4);
  Lanes c20 = Load(c2), c21 = Load(c2 + 4), c30 = Load(c3), c31 = Load(c3 + 4);
  for (int p = 0; p < k; ++p, packed += kRows) {
    const Lanes a0 = Load(packed), a1 = Load(packed + 4);
    Lanes w = Broadcast(b0[p]);
    c00 -= a0 * w, c01 -= a1 * w;
    w = Broadcast(b1[p]);
    c10 -= a0 * w, c11 -= a1 * w;
    w = Broadcast(b2[p]);
    c20 -= a0 * w, c21 -= a1 * w;
    w = Broadcast(b3[p]);
    c30 -= a0 * w, c31 -= a1 * w;
  }
  Store(c0, c00), Store(c0 + 4, c01), Store(c1, c10), Store(c1 + 4, c11);
  Store(c2, c20), Store(c2 + 4, c21), Store(c3, c30), Store(c3 + 4, c31);
}

// C(8 x 1) -= A(8 x k) b(k).
[[gnu::always_inline]] inline void Block8x1(int k, const double* packed, const double* b, double* c) {
  Lanes c0 = Load(c), c1 = Load(c + 4);
  for (int p = 0; p < k; ++p, packed += kRows) {
    const Lanes w = Broadcast(b[p]);
    c0 -= Load(packed) * w, c1 -= Load(packed + 4) * w;
  }
  Store(c, c0), Store(c + 4, c1);
}

// The rows below the last full block of 8, one entry at a time, in the same
// order of terms.
[[gnu::always_inline]] inline void Entries(int rows, int n, int k, const double* a, int lda, const double* b,
                                           int ldb, double* c, int ldc) {
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < rows; ++i) {
      double sum = c[At(i, j, ldc)];
      for (int p = 0; p < k; ++p) sum -= a[At(i, p, lda)] * b[At(p, j, ldb)];
      c[At(i, j, ldc)] = sum;
    }
  }
}

// One pass of depth k over a block of at most kBlockRows rows: A's full
// groups of 8 rows packed, then every column of C.
[[gnu::always_inline]] inline void Pass(int m, int n, int k, const double* a, int lda, const double* b,
                                        int ldb, double* c, int ldc, double* packed) {
  const int fullRows = m / kRows * kRows;
  for (int i0 = 0; i0 < fullRows; i0 += kRows) {
    double* to = packed + static_cast<std::size_t>(i0) * k;
    for (int p = 0; p < k; ++p, to += kRows) std::memcpy(to, &a[At(i0, p, lda)], kRows * sizeof(double));
  }
  const int fullColumns = n / kColumns * kColumns;
  for (int j = 0; j < fullColumns; j += kColumns) {
    for (int i0 = 0; i0 < fullRows; i0 += kRows) {
      Block8x4(k, packed + static_cast<std::size_t>(i0) * k, &b[At(0, j, ldb)], ldb, &c[At(i0, j, ldc)], ldc);
    }
  }
  for (int j = fullColumns; j < n; ++j) {
    for (int i0 = 0; i0 < fullRows; i0 += kRows) {
      Block8x1(k, packed + static_cast<std::size_t>(i0) * k, &b[At(0, j, ldb)], &c[At(i0, j, ldc)]);
    }
  }
  if (fullRows < m) Entries(m - fullRows, n, k, &a[fullRows], lda, b, ldb, &c[fullRows], ldc);
}

// Passes in rising depth, so each entry still takes its terms in rising p.
[[gnu::always_inline]] inline void ProductBody(int m, int n, int k, const double* a, int lda, const double* b,
                                               int ldb, double* c, int ldc) {
  thread_local std::vector<double> packed;
  packed.resize(static_cast<std::size_t>(kBlockRows) * kDepth);
  for (int p0 = 0; p0 < k; p0 += kDepth) {
    const int depth = std::min(kDepth, k - p0);
    for (int i0 = 0; i0 < m; i0 += kBlockRows) {
      Pass(std::min(kBlockRows, m - i0), n, depth, &a[At(i0, p0, lda)], lda, &b[At(p0, 0, ldb)], ldb,
           &c[At(i0, 0, ldc)], ldc, packed.data());
    }
  }
}

// y -= x a for the m entries of x and y, four at a time.
[[gnu::always_inline]] inline void ScaledBody(int m, const double* x, double a, double* y) {
  const Lanes w = Broadcast(a);
  int i = 0;
  for (; i + 4 <= m; i += 4) Store(y + i, Load(y + i) - Load(x + i) * w);
  for (; i < m; ++i) y[i] -= x[i] * a;
}

void ScaledBaseline(int m, const double* x, double a, double* y) { ScaledBody(m, x, a, y); }

__attribute__((target("avx2"))) void ScaledAvx2(int m, const double* x, double a, double* y) {
  ScaledBody(m, x, a, y);
}

void ProductBaseline(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
                     int ldc) {
  ProductBody(m, n, k, a, lda, b, ldb, c, ldc);
}

__attribute__((target("avx2"))) void ProductAvx2(int m, int n, int k, const double* a, int lda,
                                                 const double* b, int ldb, double* c, int ldc) {
  ProductBody(m, n, k, a, lda, b, ldb, c, ldc);
}

using Product = void (*)(int, int, int, const double*, int, const double*, int, double*, int);
using Scaled = void (*)(int, const double*, double, double*);

struct Forms {
  Product product;
  Scaled scaled;
};

constexpr Forms kBaseline{ProductBaseline, ScaledBaseline};
constexpr Forms kAvx2{ProductAvx2, ScaledAvx2};

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const Forms* BestForms() { return HasAvx2() ? &kAvx2 : &kBaseline; }

std::atomic<const Forms*>& Chosen() {
  static std::atomic<const Forms*> chosen{BestForms()};
  return chosen;
}

const Forms& Now() { return *Chosen().load(std::memory_order_relaxed); }

// y -= x a over m entries.
void SubtractScaled(int m, const double* x, double a, double* y) {
  if (m > 0) Now().scaled(m, x, a, y);
}

// Up to this order a triangle is solved entry by entry: below it the
// products would have too little to do.
constexpr int kSmallestSplit = 8;

// Where a triangle of order n is split: its middle, from 32 on a multiple
// of 8 near it, so the products' blocks stay whole.
int SplitOf(int n) { return n < 32 ? n / 2 : (n / 2 + 7) / 8 * 8; }

// The small solves take four columns side by side: four independent chains
// of the same operations, each column's in its own order.
void SolveUnitLowerSmall(int n, int m, const double* t, int ldt, double* b, int ldb) {
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    double* x0 = &b[At(0, j, ldb)];
    double* x1 = x0 + ldb;
    double* x2 = x1 + ldb;
    double* x3 = x2 + ldb;
    for (int s = 0; s < n; ++s) {
      const double y0 = x0[s], y1 = x1[s], y2 = x2[s], y3 = x3[s];
      for (int i = s + 1; i < n; ++i) {
        const double l = t[At(i, s, ldt)];
        x0[i] -= l * y0, x1[i] -= l * y1, x2[i] -= l * y2, x3[i] -= l * y3;
      }
    }
  }
  for (; j < m; ++j) {
    double* x = &b[At(0, j, ldb)];
    for (int s = 0; s < n; ++s) {
      const double xs = x[s];
      for (int i = s + 1; i < n; ++i) x[i] -= t[At(i, s, ldt)] * xs;
    }
  }
}

void SolveUpperSmall(int n, int m, const double* t, int ldt, double* b, int ldb) {
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    double* x0 = &b[At(0, j, ldb)];
    double* x1 = x0 + ldb;
    double* x2 = x1 + ldb;
    double* x3 = x2 + ldb;
    for (int s = n - 1; s >= 0; --s) {
      const double d = t[At(s, s, ldt)];
      x0[s] /= d, x1[s] /= d, x2[s] /= d, x3[s] /= d;
      const double y0 = x0[s], y1 = x1[s], y2 = x2[s], y3 = x3[s];
      for (int i = 0; i < s; ++i) {
        const double u = t[At(i, s, ldt)];
        x0[i] -= u * y0, x1[i] -= u * y1, x2[i] -= u * y2, x3[i] -= u * y3;
      }
    }
  }
  for (; j < m; ++j) {
    double* x = &b[At(0, j, ldb)];
    for (int s = n - 1; s >= 0; --s) {
      x[s] /= t[At(s, s, ldt)];
      const double xs = x[s];
      for (int i = 0; i < s; ++i) x[i] -= t[At(i, s, ldt)] * xs;
    }
  }
}

// One step of the elimination on columns [from, to) of the rows below the
// pivot: the pivot's column divided by it, then those columns updated.
void EliminateColumns(int n, double* a, int lda, int k, int from, int to) {
  const double pivot = a[At(k, k, lda)];
  for (int i = k + 1; i < n; ++i) a[At(i, k, lda)] /= pivot;
  for (int c = from; c < to; ++c)
    SubtractScaled(n - k - 1, &a[At(k + 1, k, lda)], a[At(k, c, lda)], &a[At(k + 1, c, lda)]);
}

int FirstLargestBelow(int n, const double* column, int k) {
  int best = k;
  double largest = std::fabs(column[k]);
  for (int i = k + 1; i < n; ++i) {
    if (std::fabs(column[i]) > largest) largest = std::fabs(column[i]), best = i;
  }
  return best;
}

void SwapRows(int n, double* a, int lda, int r, int s) {
  if (r == s) return;
  for (int c = 0; c < n; ++c) std::swap(a[At(r, c, lda)], a[At(s, c, lda)]);
}

// Columns in a panel of the blocked factorisations: the panel's own steps
// are the unblocked ones, the rest of the matrix is updated by one product.
constexpr int kPanel = 32;

// Products of at least this many terms split their columns among threads,
// at least this many terms each. Each column of C is one thread's alone, so
// the results are the same at any count of threads.
constexpr double kTermsForThreads = 1 << 24;
constexpr double kTermsPerThread = 1 << 23;
constexpr int kMostThreads = 8;

int ThreadsFor(int m, int n, int k) {
  const double terms = static_cast<double>(m) * n * k;
  if (terms < kTermsForThreads) return 1;
  static const int cores = static_cast<int>(AllCores());
  const int byWork = static_cast<int>(terms / kTermsPerThread);
  return std::max(1, std::min({cores, kMostThreads, byWork, n / kColumns}));
}

}  // namespace

void SubtractProduct(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
                     int ldc) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  const Product product = Now().product;
  const int threads = ThreadsFor(m, n, k);
  if (threads == 1) {
    product(m, n, k, a, lda, b, ldb, c, ldc);
    return;
  }
  // Slices of whole register blocks of columns, a few per thread so that a
  // slow thread holds up little.
  const int slices = threads * 4;
  const int width = ((n + slices - 1) / slices + kColumns - 1) / kColumns * kColumns;
  const int count = (n + width - 1) / width;
  ForEachIndex(count, threads, [&](int slice) {
    const int j0 = slice * width;
    product(m, std::min(width, n - j0), k, a, lda, &b[At(0, j0, ldb)], ldb, &c[At(0, j0, ldc)], ldc);
  });
}

void SolveUnitLower(int n, int m, const double* t, int ldt, double* b, int ldb) {
  if (n <= kSmallestSplit) {
    SolveUnitLowerSmall(n, m, t, ldt, b, ldb);
    return;
  }
  const int h = SplitOf(n);
  SolveUnitLower(h, m, t, ldt, b, ldb);
  SubtractProduct(n - h, m, h, &t[At(h, 0, ldt)], ldt, b, ldb, &b[h], ldb);
  SolveUnitLower(n - h, m, &t[At(h, h, ldt)], ldt, &b[h], ldb);
}

void SolveUpper(int n, int m, const double* t, int ldt, double* b, int ldb) {
  if (n <= kSmallestSplit) {
    SolveUpperSmall(n, m, t, ldt, b, ldb);
    return;
  }
  const int h = SplitOf(n);
  SolveUpper(n - h, m, &t[At(h, h, ldt)], ldt, &b[h], ldb);
  SubtractProduct(h, m, n - h, &t[At(0, h, ldt)], ldt, &b[h], ldb, b, ldb);
  SolveUpper(h, m, t, ldt, b, ldb);
}

bool FactoriseLu(int n, double* a, int lda, int* pivots) {
  for (int j0 = 0; j0 < n; j0 += kPanel) {
    const int end = std::min(n, j0 + kPanel);
    for (int k = j0; k < end; ++k) {
      pivots[k] = FirstLargestBelow(n, &a[At(0, k, lda)], k);
      if (a[At(pivots[k], k, lda)] == 0) return false;
      SwapRows(n, a, lda, k, pivots[k]);
      EliminateColumns(n, a, lda, k, k + 1, end);
    }
    if (end == n) break;
    // The panel's rows of U right of it, then the trailing block.
    SolveUnitLower(end - j0, n - end, &a[At(j0, j0, lda)], lda, &a[At(j0, end, lda)], lda);
    SubtractProduct(n - end, n - end, end - j0, &a[At(end, j0, lda)], lda, &a[At(j0, end, lda)], lda,
                    &a[At(end, end, lda)], lda);
  }
  return true;
}

bool FactoriseCholesky(int n, double* a, int lda) {
  std::vector<double> transposed;  // the panel's rows of L^T, for the product
  for (int j0 = 0; j0 < n; j0 += kPanel) {
    const int end = std::min(n, j0 + kPanel);
    for (int k = j0; k < end; ++k) {
      const double pivot = a[At(k, k, lda)];
      if (!(pivot > 0)) return false;
      const double root = std::sqrt(pivot);
      a[At(k, k, lda)] = root;
      for (int i = k + 1; i < n; ++i) a[At(i, k, lda)] /= root;
      for (int c = k + 1; c < end; ++c)
        SubtractScaled(n - c, &a[At(c, k, lda)], a[At(c, k, lda)], &a[At(c, c, lda)]);
    }
    if (end == n) break;
    // The trailing lower triangle less L21 L21^T, by blocks of columns, each
    // from its diagonal down (the entries above it in a block are not kept).
    const int width = end - j0, rest = n - end;
    transposed.resize(static_cast<std::size_t>(width) * rest);
    for (int c = 0; c < rest; ++c) {
      for (int p = 0; p < width; ++p) transposed[At(p, c, width)] = a[At(end + c, j0 + p, lda)];
    }
    for (int c0 = 0; c0 < rest; c0 += kPanel) {
      const int columns = std::min(kPanel, rest - c0);
      std::vector<double> upper(static_cast<std::size_t>(columns) * columns);
      // The block's entries above its diagonal are overwritten by the
      // product: keep them, since they belong to the caller's upper triangle.
      for (int c = 0; c < columns; ++c) {
        for (int i = 0; i < c; ++i) upper[At(i, c, columns)] = a[At(end + c0 + i, end + c0 + c, lda)];
      }
      SubtractProduct(rest - c0, columns, width, &a[At(end + c0, j0, lda)], lda,
                      &transposed[At(0, c0, width)], width, &a[At(end + c0, end + c0, lda)], lda);
      for (int c = 0; c < columns; ++c) {
        for (int i = 0; i < c; ++i) a[At(end + c0 + i, end + c0 + c, lda)] = upper[At(i, c, columns)];
      }
    }
  }
  return true;
}

bool FormAvailable(Form form) { return form != Form::Avx2 || HasAvx2(); }

void UseForm(Form form) {
  const Forms* chosen = BestForms();
  if (form == Form::Baseline) chosen = &kBaseline;
  if (form == Form::Avx2 && HasAvx2()) chosen = &kAvx2;
  Chosen().store(chosen, std::memory_order_relaxed);
}

}  // namespace qalt::dense
