#pragma once
// The order in which a sweep visits the pairs of variables: i > j, row by
// row, i = 1 .. N-1 and within each row j = 0 .. i-1. Every engine hands its
// values over in this order, and every record of a sweep is read in it.

#include <cstddef>
#include <vector>

namespace qalt {

struct SweepPair {
  int i;
  int j;
};

// N (N - 1) / 2 for N >= 2, else 0.
std::size_t PairCount(int order);
// Every pair of `order` variables, in sweep order.
std::vector<SweepPair> PairsInSweepOrder(int order);
// The pair at position `index` of the sweep order, from 0: row i holds i pairs.
SweepPair PairAt(std::size_t index);
// The last pair of its row: the row is complete once it is done.
inline bool EndsRow(SweepPair pair) { return pair.j == pair.i - 1; }

}  // namespace qalt
