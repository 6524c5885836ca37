#include "stats/correlation_factor.h"

#include <cmath>
#include <limits>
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

Outcome<CholeskyFactor> FactoriseCorrelation(const ExtendedSquare& r) {
  const int n = r.order;
  const Extended floor = n * std::numeric_limits<Extended>::epsilon();
  CholeskyFactor f{ExtendedSquare(n), 0};
  ExtendedSquare& l = f.lower;
  for (int k = 0; k < n; ++k) {
    Extended pivot = r(k, k);
    for (int t = 0; t < k; ++t) pivot -= l(k, t) * l(k, t);
    if (!(pivot > floor)) {
      return RefusalAt(RefusalKind::NotPositiveDefinite, k, std::nullopt, static_cast<double>(pivot));
    }
    l(k, k) = std::sqrt(pivot);
    f.logDeterminant += std::log(pivot);
    for (int i = k + 1; i < n; ++i) {
      Extended sum = r(i, k);
      for (int t = 0; t < k; ++t) sum -= l(i, t) * l(k, t);
      l(i, k) = sum / l(k, k);
    }
  }
  return f;
}

namespace {

// L^-1 by forward substitution, column by column; lower triangular.
ExtendedSquare LowerInverse(const ExtendedSquare& l) {
  const int n = l.order;
  ExtendedSquare v(n);
  for (int j = 0; j < n; ++j) {
    v(j, j) = 1 / l(j, j);
    for (int i = j + 1; i < n; ++i) {
      Extended sum = 0;
      for (int t = j; t < i; ++t) sum -= l(i, t) * v(t, j);
      v(i, j) = sum / l(i, i);
    }
  }
  return v;
}

}  // namespace

ExtendedSquare InverseFromFactor(const CholeskyFactor& factor) {
  const ExtendedSquare v = LowerInverse(factor.lower);
  const int n = v.order;
  // Rows of L^-T are columns of L^-1: transposed once, the sums below run
  // along rows.
  ExtendedSquare vt(n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) vt(i, k) = v(k, i);
  }
  ExtendedSquare s(n);
  // (L^-T L^-1)_ij = sum over k >= max(i, j) of v_ki v_kj.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      Extended sum = 0;
      for (int k = i; k < n; ++k) sum += vt(i, k) * vt(j, k);
      s(i, j) = s(j, i) = sum;
    }
  }
  return s;
}

Outcome<InvertedCorrelation> InvertCorrelation(const TReal2DArray& m) {
  Outcome<ExtendedSquare> r = CorrelationFromLower(m);
  if (!r.ok()) return r.refusal();
  const Outcome<CholeskyFactor> f = FactoriseCorrelation(r.value());
  if (!f.ok()) return f.refusal();
  return InvertedCorrelation{std::move(r.value()), InverseFromFactor(f.value())};
}

}  // namespace qalt
