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
  const ExtendedSquare& s = inverted.value().inverse;

  const int n = s.order;
  AntiImage image{SquareOf(n), SquareOf(n), AdequacyFromInverse(inverted.value().r, s)};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      image.covariance[i][j] = static_cast<double>(s(i, j) / (s(i, i) * s(j, j)));
      image.correlation[i][j] = i == j ? image.adequacy.msa[i].value_or(0)
                                       : static_cast<double>(s(i, j) / std::sqrt(s(i, i) * s(j, j)));
    }
  }
  return image;
}

}  // namespace qalt
