#pragma once
// The sums behind the correlation of every two variables, from the cases
// kept whole (missing values as NaN), on a crew of threads. Each pair's sums
// are formed by the same steps in the same order whichever thread forms
// them, so the results do not depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "matrix/worker_crew.h"

namespace qalt {

// Cases kept whole, one after the other, p values a case, missing values as
// NaN: each case is appended at once as it is read, into chunks of about a
// million values (a whole number of blocks of 64 cases), so that growing
// never copies what is kept.
class KeptCases {
 public:
  explicit KeptCases(std::size_t p = 0);

  std::size_t p() const { return p_; }
  std::size_t cases() const { return cases_; }
  void Append(const double* values);
  // Case k's p values, followed by the cases after it in its chunk, which
  // holds whole blocks of 64.
  const double* Case(std::size_t k) const { return chunks_[k / perChunk_].data() + (k % perChunk_) * p_; }
  double* Case(std::size_t k) { return chunks_[k / perChunk_].data() + (k % perChunk_) * p_; }
  double At(std::size_t k, std::size_t j) const { return Case(k)[j]; }
  std::vector<double> Column(std::size_t j) const;
  // Every case without its first value (a column of case labels), in place.
  void DropFirstColumn();
  void Clear() {
    chunks_ = {};
    cases_ = 0;
  }

 private:
  std::size_t p_, perChunk_, cases_ = 0;
  std::vector<std::vector<double>> chunks_;
};

// One pair's cases and co-moments: the sums over its cases of the products
// of deviations from the pair's own means. `settled` is false where the
// blocked sums cannot vouch for them (see PairwisePearsonSums): the caller
// computes that pair again from its columns.
struct PairSums {
  std::size_t cases = 0;
  Extended xx = 0, yy = 0, xy = 0;
  bool settled = true;
};

// The pairs i < j of p variables, packed by rows: (0,1), (0,2), ... (1,2), ...
inline std::size_t PairIndex(std::size_t p, std::size_t i, std::size_t j) {
  return i * (2 * p - i - 1) / 2 + (j - i - 1);
}

// Rows [first, last) of the pairs i < j, packed as PairIndex packs them.
struct PairRows {
  std::size_t first = 0, last = 0;
};

// The rows of pairs in groups, in order, each of about 2^18 pairs or fewer:
// the sums of one group are held at a time, whatever the variables.
std::vector<PairRows> PairRowGroups(std::size_t p);

// Pearson's co-moments of each pair of `rows` over the cases where both
// values are present. Cases come in blocks of 64; in each block every
// variable is centred on the mean of its own present values (after a shift
// by its first value, as Comoments does), and for every pair the six sums
// over the cases it shares (the count, both variables' deviations, their
// squares and their products) are formed in double, as products of the
// block's deviations and its masks of present values; the blocks are then
// merged into the pair's extended-precision totals by Chan's update, from
// the pair's own means in the block. A pair whose squares of deviations from
// the blocks' centres add up to more than twice its co-moment (its cases lie
// far off its variables' centres), or whose co-moment is zero, is not
// settled; nor is any pair of a variable with values beyond the range where
// products stay normal doubles. A settled pair's r is within about 3e-14 of
// the exact value for the doubles read.
std::vector<PairSums> PairwisePearsonSums(const KeptCases& cases, PairRows rows, WorkerCrew& crew);

// Spearman over complete cases (nothing missing). RankInPlace turns each
// value into its rank's doubled deviation from the mean rank (ties
// averaged: an integer), or is false, the cases untouched, where there are
// too many (8 million) for the sums of 64 products to be exact in double.
// ListwiseRankSums then sums the products exactly, in integers.
bool RankInPlace(KeptCases& cases, WorkerCrew& crew);
std::vector<PairSums> ListwiseRankSums(const KeptCases& ranks, PairRows rows, WorkerCrew& crew);

struct SortedColumn;

// Spearman over the cases where both values are present, ranked within each
// pair: each column's cases are sorted once, and a pair's ranks are read off
// its two orders, skipping the cases the other variable lacks; the sums are
// exact integers. For fewer than 2^31 cases (Fits).
class PairwiseRanks {
 public:
  static bool Fits(const KeptCases& cases);
  PairwiseRanks(const KeptCases& cases, WorkerCrew& crew);
  ~PairwiseRanks();
  PairwiseRanks(const PairwiseRanks&) = delete;
  PairwiseRanks& operator=(const PairwiseRanks&) = delete;

  std::vector<PairSums> Sums(PairRows rows, WorkerCrew& crew) const;

 private:
  std::vector<SortedColumn> sorted_;
  std::size_t cases_ = 0;
};

}  // namespace qalt
