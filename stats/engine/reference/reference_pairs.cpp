#include "stats/engine/reference/reference_pairs.h"

#include <algorithm>

#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_arithmetic.h"

namespace qalt {

ReferencePairs::ReferencePairs(const MatrixStore& store, unsigned threads, const CancelToken* cancel)
    : store_(store), threads_(threads), cancel_(cancel), diagonal_(store.MatrixOrder) {}

void ReferencePairs::Expect(const std::vector<SweepPair>& pairs) {
  pool_.reset();
  cofactors_.clear();
  std::vector<bool> scheduled(diagonal_.size());
  for (std::size_t k = 0; k < diagonal_.size(); ++k) scheduled[k] = diagonal_[k].has_value();
  // The order in which Partial takes them: C(i, j), then C(i, i) and
  // C(j, j) where not known yet.
  for (const auto [i, j] : pairs) {
    cofactors_.emplace_back(i, j);
    for (const int k : {i, j}) {
      if (scheduled[k]) continue;
      cofactors_.emplace_back(k, k);
      scheduled[k] = true;
    }
  }
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(cofactors_.size(), threads_));
  pool_ = std::make_unique<AheadPool>(
      cofactors_.size(),
      [this](std::size_t k) { return Cofactor(store_, cofactors_[k].first, cofactors_[k].second); }, threads,
      cancel_);
  taken_ = 0;
}

Extended ReferencePairs::Partial(SweepPair pair) {
  const Extended cofactorIJ = Next();
  for (const int k : {pair.i, pair.j}) {
    if (!diagonal_[k]) diagonal_[k] = Next();
  }
  return PartialCorrelation(cofactorIJ, *diagonal_[pair.i], *diagonal_[pair.j]);
}

}  // namespace qalt
