#include "stats/anti_image.h"

#include <cmath>

#include "stats/correlation_factor.h"

namespace qalt {

namespace {

TReal2DArray SquareOf(int n) { return TReal2DArray(n, std::vector<double>(n, 0)); }

}  // namespace

Outcome<AntiImage> AntiImageMatrices(const TReal2DArray& m) {
  const Outcome<InvertedCorrelation> inverted = InvertCorrelation(m);
  if (!inverted.ok()) return inverted.refusal();
  const ExtendedSquare& r = inverted.value().r;
  const ExtendedSquare& s = inverted.value().inverse;

  const int n = s.order;
  AntiImage image{SquareOf(n), SquareOf(n), {}};
  AdequacySums sums(n);
  // One pass over the lower triangle: s(j, i) = s(i, j) and s(j, j) s(i, i)
  // = s(i, i) s(j, j), so each value above the diagonal is the one below it,
  // and the root that the adequacy divides by is the correlation's.
  for (int i = 0; i < n; ++i) {
    const Extended sii = s(i, i);
    for (int j = 0; j <= i; ++j) {
      const Extended sij = s(i, j);
      const Extended product = sii * s(j, j);
      image.covariance[i][j] = image.covariance[j][i] = static_cast<double>(sij / product);
      if (j == i) continue;
      const Extended root = std::sqrt(product);
      image.correlation[i][j] = image.correlation[j][i] = static_cast<double>(sij / root);
      sums.Add(i, j, r(i, j), PartialFromInverse(sij, root));
    }
  }
  image.adequacy = sums.Result();
  for (int i = 0; i < n; ++i) image.correlation[i][i] = image.adequacy.msa[i].value_or(0);
  return image;
}

}  // namespace qalt
