#include "stats/support/sweep_order.h"

namespace qalt {

std::size_t PairCount(int order) { return order < 2 ? 0 : static_cast<std::size_t>(order) * (order - 1) / 2; }

std::vector<SweepPair> PairsInSweepOrder(int order) {
  std::vector<SweepPair> pairs;
  pairs.reserve(PairCount(order));
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j) pairs.push_back({i, j});
  }
  return pairs;
}

SweepPair PairAt(std::size_t index) {
  int i = 1;
  while (index >= static_cast<std::size_t>(i)) index -= i++;
  return {i, static_cast<int>(index)};
}

}  // namespace qalt
