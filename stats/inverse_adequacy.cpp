#include "stats/inverse_adequacy.h"

#include <cmath>

namespace qalt {

namespace {

struct Sums {
  Extended r2 = 0;
  Extended a2 = 0;
};

std::optional<double> Quotient(const Sums& s) {
  const Extended all = s.r2 + s.a2;
  if (all == 0) return std::nullopt;
  return static_cast<double>(s.r2 / all);
}

}  // namespace

InverseAdequacy AdequacyFromInverse(const ExtendedSquare& r, const ExtendedSquare& inverse) {
  const int n = r.order;
  std::vector<Sums> rows(n);
  Sums total;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const Extended a = -inverse(i, j) / std::sqrt(inverse(i, i) * inverse(j, j));
      const Extended r2 = r(i, j) * r(i, j);
      const Extended a2 = a * a;
      for (Sums* s : {&rows[i], &rows[j], &total}) {
        s->r2 += r2;
        s->a2 += a2;
      }
    }
  }
  InverseAdequacy result;
  result.msa.reserve(n);
  for (const Sums& s : rows) result.msa.push_back(Quotient(s));
  result.kmo = Quotient(total);
  return result;
}

Outcome<InverseAdequacy> InverseAdequacyOf(const TReal2DArray& m) {
  const Outcome<InvertedCorrelation> inverted = InvertCorrelation(m);
  if (!inverted.ok()) return inverted.refusal();
  return AdequacyFromInverse(inverted.value().r, inverted.value().inverse);
}

}  // namespace qalt
