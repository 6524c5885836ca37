#pragma once
// Each variable's measure of sampling adequacy and the overall KMO (Kaiser
// 1970, "A second generation little jiffy", Psychometrika 35; Kaiser & Rice
// 1974, "Little Jiffy, Mark IV", Educational and Psychological Measurement
// 34) from the inverse R^-1 = (r^ij) instead of from cofactors:
//   a_ij = -r^ij / sqrt(r^ii r^jj)  (the partial correlation given the rest),
//   MSA_i = sum_{j != i} r_ij^2 / (sum_{j != i} r_ij^2 + sum_{j != i} a_ij^2),
//   KMO = sum_{i != j} r_ij^2 / (sum_{i != j} r_ij^2 + sum_{i != j} a_ij^2).
// One inverse gives every value at once, which the drop procedure needs; the
// report's own values come from the engines and are not these.

#include <optional>
#include <vector>

#include "core/types.h"
#include "stats/factorability/correlation_factor.h"
#include "stats/factorability/factorability_outcome.h"

namespace qalt {

struct InverseAdequacy {
  // None where the sums are 0 / 0: a variable uncorrelated with every other
  // (and the KMO when no pair is correlated).
  std::vector<std::optional<double>> msa;
  std::optional<double> kmo;
};

// From R and its inverse, both symmetric (as CorrelationFromLower and
// InverseFromFactor give them).
InverseAdequacy AdequacyFromInverse(const ExtendedSquare& r, const ExtendedSquare& inverse);

// The sums of the measures, taken pair by pair: for those that compute a_ij
// themselves. The pairs (i, j), j < i, come in rising i, then rising j, as
// AdequacyFromInverse takes them; each sum then has its order and roundings.
class AdequacySums {
 public:
  explicit AdequacySums(int order) : rows_(static_cast<std::size_t>(order)) {}
  void Add(int i, int j, Extended r, Extended a) {
    const Extended r2 = r * r;
    const Extended a2 = a * a;
    for (Sums* s : {&rows_[i], &rows_[j], &total_}) {
      s->r2 += r2;
      s->a2 += a2;
    }
  }
  InverseAdequacy Result() const;

 private:
  struct Sums {
    Extended r2 = 0;
    Extended a2 = 0;
  };
  static std::optional<double> Quotient(const Sums& s);
  std::vector<Sums> rows_;
  Sums total_;
};

// a_ij, the partial correlation of i and j given the rest, from R^-1.
inline Extended PartialFromInverse(Extended inverse_ij, Extended root_ii_jj) {
  return -inverse_ij / root_ii_jj;
}

// Checks, inverts and measures m (its lower triangle) in one call.
Outcome<InverseAdequacy> InverseAdequacyOf(const TReal2DArray& m);

}  // namespace qalt
