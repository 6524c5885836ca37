#include "stats/factorability/inverse_adequacy.h"

#include <cmath>

namespace qalt {

std::optional<double> AdequacySums::Quotient(const Sums& s) {
  const Extended all = s.r2 + s.a2;
  if (all == 0) return std::nullopt;
  return static_cast<double>(s.r2 / all);
}

InverseAdequacy AdequacySums::Result() const {
  InverseAdequacy result;
  result.msa.reserve(rows_.size());
  for (const Sums& s : rows_) result.msa.push_back(Quotient(s));
  result.kmo = Quotient(total_);
  return result;
}

InverseAdequacy AdequacyFromInverse(const ExtendedSquare& r, const ExtendedSquare& inverse) {
  const int n = r.order;
  AdequacySums sums(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      sums.Add(i, j, r(i, j), PartialFromInverse(inverse(i, j), std::sqrt(inverse(i, i) * inverse(j, j))));
    }
  }
  return sums.Result();
}

Outcome<InverseAdequacy> InverseAdequacyOf(const TReal2DArray& m) {
  const Outcome<InvertedCorrelation> inverted = InvertCorrelation(m);
  if (!inverted.ok()) return inverted.refusal();
  return AdequacyFromInverse(inverted.value().r, inverted.value().inverse);
}

}  // namespace qalt
