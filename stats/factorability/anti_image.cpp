#include "stats/factorability/anti_image.h"

#include <cmath>

#include "stats/factorability/correlation_factor.h"
#include "stats/support/index_threads.h"

namespace qalt {

namespace {

TReal2DArray SquareOf(int n) { return TReal2DArray(n, std::vector<double>(n, 0)); }

}  // namespace

namespace {

// r(i, j), i > j: the correlation as the factorisation took it.
template <class Correlation>
Outcome<AntiImage> AntiImageOf(const Outcome<InvertedCorrelation>& inverted, const Correlation& r) {
  if (!inverted.ok()) return inverted.refusal();
  const ExtendedSquare& s = inverted.value().inverse;

  const int n = s.order;
  AntiImage image{SquareOf(n), SquareOf(n), {}};
  // The lower triangle, row by row on threads: s(j, i) = s(i, j) and
  // s(j, j) s(i, i) = s(i, i) s(j, j), so each value above the diagonal is
  // the one below it, and the root that the adequacy divides by is the
  // correlation's. The sums take the partial correlations in order, each
  // formed again from the same operands (a table of them would be 134 MB at
  // 4096 variables).
  ForEachIndex(n, ThreadsForOrder(n), [&](int i) {
    const Extended sii = s(i, i);
    std::vector<double>& covariance = image.covariance[i];
    std::vector<double>& correlation = image.correlation[i];
    for (int j = 0; j < i; ++j) {
      const Extended sij = s(i, j);
      const Extended product = sii * s(j, j);
      const Extended root = std::sqrt(product);
      covariance[j] = static_cast<double>(sij / product);
      correlation[j] = static_cast<double>(sij / root);
    }
    covariance[i] = static_cast<double>(sii / (sii * sii));
  });
  AdequacySums sums(n);
  for (int i = 0; i < n; ++i) {
    const Extended sii = s(i, i);
    for (int j = 0; j < i; ++j) {
      sums.Add(i, j, r(i, j), PartialFromInverse(s(i, j), std::sqrt(sii * s(j, j))));
      image.covariance[j][i] = image.covariance[i][j];
      image.correlation[j][i] = image.correlation[i][j];
    }
  }
  image.adequacy = sums.Result();
  for (int i = 0; i < n; ++i) image.correlation[i][i] = image.adequacy.msa[i].value_or(0);
  return image;
}

}  // namespace

Outcome<AntiImage> AntiImageMatrices(const Outcome<InvertedCorrelation>& inverted) {
  if (!inverted.ok()) return inverted.refusal();
  const ExtendedSquare& r = inverted.value().r;
  return AntiImageOf(inverted, [&r](int i, int j) { return r(i, j); });
}

Outcome<AntiImage> AntiImageMatrices(const TReal2DArray& m) {
  return AntiImageMatrices(InvertCorrelation(m, false), m);
}

// The factorisation's r(i, j) is m[i][j] for i > j (CorrelationFromLower).
Outcome<AntiImage> AntiImageMatrices(const Outcome<InvertedCorrelation>& inverted, const TReal2DArray& m) {
  return AntiImageOf(inverted, [&m](int i, int j) { return static_cast<Extended>(m[i][j]); });
}

}  // namespace qalt
