#include "stats/sweep/adequacy.h"

#include <algorithm>
#include <cmath>

namespace qalt {

namespace {

// The quotient of an item's sums; 0 / 0 has no value, and an overflowing
// quotient cannot arise from sums that stayed finite with S_all >= S_r.
std::optional<Extended> Quotient(const KmoSums& sums) {
  if (sums.sumAll == 0) return std::nullopt;
  const Extended q = sums.sumR / sums.sumAll;
  return std::isfinite(q) ? std::optional<Extended>(q) : std::nullopt;
}

}  // namespace

std::vector<ItemAdequacy> PerItemAdequacy(const SweepRecord& record) {
  std::vector<ItemAdequacy> items(static_cast<std::size_t>(std::max(record.order, 0)));
  for (const PairValue& pair : record.pairs) {
    // The pair's terms were added to the overall sums without overflow, so
    // adding them to the smaller per-item sums cannot overflow either.
    AddPair(items[pair.i].sums, pair.r, pair.p);
    AddPair(items[pair.j].sums, pair.r, pair.p);
  }
  for (ItemAdequacy& item : items) item.msa = Quotient(item.sums);
  return items;
}

}  // namespace qalt
