#include "stats/factorability/adequacy_drop.h"

#include <cmath>
#include <utility>

#include "stats/factorability/correlation_factor.h"

namespace qalt {

namespace {

// The variables still in, with their matrix and its inverse.
struct Remaining {
  std::vector<int> numbers;  // from 1
  ExtendedSquare r;
  ExtendedSquare inverse;
};

// The position of the lowest MSA (undefined as 0), the first among ties.
int LowestAdequacy(const InverseAdequacy& adequacy) {
  int lowest = 0;
  for (int k = 1; k < static_cast<int>(adequacy.msa.size()); ++k) {
    if (adequacy.msa[k].value_or(0) < adequacy.msa[lowest].value_or(0)) lowest = k;
  }
  return lowest;
}

ExtendedSquare WithoutVariable(const ExtendedSquare& m, int k) {
  ExtendedSquare out(m.order - 1);
  for (int i = 0, oi = 0; i < m.order; ++i) {
    if (i == k) continue;
    for (int j = 0, oj = 0; j < m.order; ++j) {
      if (j != k) out(oi, oj++) = m(i, j);
    }
    ++oi;
  }
  return out;
}

// The inverse of R without variable k, from R^-1 by one elimination step.
ExtendedSquare InverseWithoutVariable(const ExtendedSquare& s, int k) {
  ExtendedSquare out = WithoutVariable(s, k);
  for (int i = 0, oi = 0; i < s.order; ++i) {
    if (i == k) continue;
    for (int j = 0, oj = 0; j < s.order; ++j) {
      if (j != k) out(oi, oj++) -= s(i, k) * s(k, j) / s(k, k);
    }
    ++oi;
  }
  return out;
}

void Remove(Remaining& remaining, int position) {
  remaining.inverse = InverseWithoutVariable(remaining.inverse, position);
  remaining.r = WithoutVariable(remaining.r, position);
  remaining.numbers.erase(remaining.numbers.begin() + position);
}

}  // namespace

Outcome<DropResult> DropBelow(const TReal2DArray& m, double threshold) {
  if (std::isnan(threshold)) return RefusalOf(RefusalKind::InvalidArgument, threshold);
  return DropBelow(InvertCorrelation(m), threshold);
}

Outcome<DropResult> DropBelow(Outcome<InvertedCorrelation> inverted, double threshold) {
  if (std::isnan(threshold)) return RefusalOf(RefusalKind::InvalidArgument, threshold);
  if (!inverted.ok()) return inverted.refusal();

  const int order = inverted.value().r.order;
  Remaining remaining{{}, std::move(inverted.value().r), std::move(inverted.value().inverse)};
  for (int k = 1; k <= order; ++k) remaining.numbers.push_back(k);
  DropResult result;
  result.initial = AdequacyFromInverse(remaining.r, remaining.inverse);
  InverseAdequacy current = result.initial;
  for (;;) {
    const int lowest = LowestAdequacy(current);
    const std::optional<double> msa = current.msa[lowest];
    if (!(msa.value_or(0) < threshold)) {
      result.stop = DropStop::AllAdequate;
      break;
    }
    if (static_cast<int>(remaining.numbers.size()) <= kFewestKeptVariables) {
      result.stop = DropStop::FewestKept;
      break;
    }
    const int variable = remaining.numbers[lowest];
    Remove(remaining, lowest);
    current = AdequacyFromInverse(remaining.r, remaining.inverse);
    result.steps.push_back({variable, msa, current.kmo});
  }
  result.kept = remaining.numbers;
  result.final = current;
  return result;
}

}  // namespace qalt
