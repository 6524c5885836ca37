#include "stats/anti_image.h"

#include <cmath>

#include "stats/correlation_factor.h"
#include "stats/index_threads.h"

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
  // correlation's. The partial correlations wait for the sums, which take
  // them in order.
  std::vector<Extended> partials(static_cast<std::size_t>(n) * (n - 1) / 2);
  const auto below = [&](int i) { return partials.data() + static_cast<std::size_t>(i) * (i - 1) / 2; };
  ForEachIndex(n, ThreadsForOrder(n), [&](int i) {
    const Extended sii = s(i, i);
    std::vector<double>& covariance = image.covariance[i];
    std::vector<double>& correlation = image.correlation[i];
    Extended* partial = below(i);
    for (int j = 0; j < i; ++j) {
      const Extended sij = s(i, j);
      const Extended product = sii * s(j, j);
      const Extended root = std::sqrt(product);
      covariance[j] = static_cast<double>(sij / product);
      correlation[j] = static_cast<double>(sij / root);
      partial[j] = PartialFromInverse(sij, root);
    }
    covariance[i] = static_cast<double>(sii / (sii * sii));
  });
  AdequacySums sums(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      sums.Add(i, j, r(i, j), below(i)[j]);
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
