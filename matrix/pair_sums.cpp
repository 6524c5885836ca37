#include "matrix/pair_sums.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>

namespace qalt {
namespace {

constexpr std::size_t kBlockCases = 64;
// Blocks prepared at once, then shared among the threads by rows of pairs:
// up to 16, and about 2^20 values in all.
std::size_t BatchBlocks(std::size_t p) {
  return std::clamp<std::size_t>((1u << 20) / (kBlockCases * p), 1, 16);
}
// Pairs whose sums are held at once: a few tens of megabytes.
constexpr std::size_t kPairsAtOnce = std::size_t{1} << 18;

using Wide = __int128;

// part(k) for every k below `count` on the crew, each in the caller's
// floating-point environment, so that its results are those it would have
// on the caller's thread; the first failure of a part (no memory for its
// room) is rethrown here once all are done.
template <typename Part>
void RunParts(WorkerCrew& crew, std::size_t count, const Part& part) {
  std::fenv_t environment;
  std::fegetenv(&environment);
  std::exception_ptr failure;
  std::mutex failureMutex;
  crew.Run(count, [&](std::size_t k) {
    std::fesetenv(&environment);
    try {
      part(k);
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

using RowRange = PairRows;

std::size_t PairsIn(std::size_t p, RowRange rows) {
  std::size_t pairs = 0;
  for (std::size_t i = rows.first; i < rows.last; ++i) pairs += p - i - 1;
  return pairs;
}

// The rows cut into parts of about the same number of pairs, a few parts a
// thread, so that the crew evens out the threads' shares.
std::vector<RowRange> RowParts(std::size_t p, RowRange rows, std::size_t threads) {
  const std::size_t total = PairsIn(p, rows);
  const std::size_t wanted = std::max<std::size_t>(1, std::min(rows.last - rows.first, 4 * threads));
  std::vector<RowRange> parts;
  std::size_t first = rows.first, sum = 0;
  for (std::size_t i = rows.first; i < rows.last; ++i) {
    sum += p - i - 1;
    if (sum * wanted >= total * (parts.size() + 1) || i + 1 == rows.last) {
      parts.push_back({first, i + 1});
      first = i + 1;
    }
  }
  return parts;
}

// --- Pearson, pairwise -------------------------------------------------------

// Deviations and masks of a batch's blocks are laid out case by case, p
// values a case; a block begins every kBlockCases cases.

// A block's six sums for the pairs of some rows, each array of one sum.
struct MaskedSums {
  double *xy, *xx, *yy, *x, *y, *n;
};

// One row's sums over four cases (a case's factors zero where the block
// has fewer): its parameters, being restrict, let the compiler turn
// the loop into vector instructions.
__attribute__((always_inline)) inline void AddRowOfPairs(
    std::size_t length, const double* __restrict d0, const double* __restrict d1, const double* __restrict d2,
    const double* __restrict d3, const double* __restrict q0, const double* __restrict q1,
    const double* __restrict q2, const double* __restrict q3, const double* __restrict m0,
    const double* __restrict m1, const double* __restrict m2, const double* __restrict m3,
    const double (&f)[12], double* __restrict xy, double* __restrict xx, double* __restrict yy,
    double* __restrict x, double* __restrict y, double* __restrict n) {
  const double a0 = f[0], a1 = f[1], a2 = f[2], a3 = f[3];
  const double b0 = f[4], b1 = f[5], b2 = f[6], b3 = f[7];
  const double c0 = f[8], c1 = f[9], c2 = f[10], c3 = f[11];
  for (std::size_t t = 0; t < length; ++t) {
    xy[t] += (a0 * d0[t] + a1 * d1[t]) + (a2 * d2[t] + a3 * d3[t]);
    xx[t] += (b0 * m0[t] + b1 * m1[t]) + (b2 * m2[t] + b3 * m3[t]);
    yy[t] += (c0 * q0[t] + c1 * q1[t]) + (c2 * q2[t] + c3 * q3[t]);
    x[t] += (a0 * m0[t] + a1 * m1[t]) + (a2 * m2[t] + a3 * m3[t]);
    y[t] += (c0 * d0[t] + c1 * d1[t]) + (c2 * d2[t] + c3 * d3[t]);
    n[t] += (c0 * m0[t] + c1 * m1[t]) + (c2 * m2[t] + c3 * m3[t]);
  }
}

// For the pairs i < j of rows [first, last), over the block's `count` cases
// (d: deviations, 0 where missing; q: their squares; m: 1 where present,
// else 0; each a case of p values): xy += d_i d_j, xx += q_i m_j,
// yy += m_i q_j, x += d_i m_j, y += m_i d_j, n += m_i m_j. Four cases at a
// time, the loop over j plain element-wise arithmetic the compiler turns
// into vector instructions, without fused multiply-adds: the same sums on
// every processor. Where fewer than four cases are left, the first stands
// in for the others times zero, which adds nothing (0 * v is 0 where v is
// finite; where it is not, the pair is not settled anyway).
__attribute__((target_clones("avx2", "default"))) void AddMaskedProducts(const double* d, const double* q,
                                                                         const double* m, std::size_t count,
                                                                         std::size_t p, RowRange rows,
                                                                         MaskedSums s) {
  for (std::size_t k = 0; k < count; k += 4) {
    const double* dk[4];
    const double* qk[4];
    const double* mk[4];
    bool here[4];
    for (std::size_t r = 0; r < 4; ++r) {
      here[r] = k + r < count;
      const std::size_t row = here[r] ? k + r : k;
      dk[r] = d + row * p;
      qk[r] = q + row * p;
      mk[r] = m + row * p;
    }
    std::size_t at = 0;
    for (std::size_t i = rows.first; i < rows.last; ++i) {
      double f[12];
      for (std::size_t r = 0; r < 4; ++r) {
        f[r] = here[r] ? dk[r][i] : 0.0;
        f[4 + r] = here[r] ? qk[r][i] : 0.0;
        f[8 + r] = here[r] ? mk[r][i] : 0.0;
      }
      const std::size_t length = p - i - 1, j = i + 1;
      AddRowOfPairs(length, dk[0] + j, dk[1] + j, dk[2] + j, dk[3] + j, qk[0] + j, qk[1] + j, qk[2] + j,
                    qk[3] + j, mk[0] + j, mk[1] + j, mk[2] + j, mk[3] + j, f, s.xy + at, s.xx + at, s.yy + at,
                    s.x + at, s.y + at, s.n + at);
      at += length;
    }
  }
}

// One pair's totals so far: its cases, the means of its two variables'
// shifted values over them, and its co-moments; beside them the sums of the
// squares of the deviations from the blocks' centres, which bound the
// rounding.
struct PearsonTotals {
  Extended n = 0, mx = 0, my = 0, xx = 0, yy = 0, xy = 0, sxx = 0, syy = 0;
};

class PairwisePearson {
 public:
  PairwisePearson(const KeptCases& cases, RowRange rows, WorkerCrew& crew)
      : cases_(cases),
        rows_(rows),
        crew_(crew),
        p_(cases.p()),
        count_(cases.cases()),
        batchBlocks_(BatchBlocks(p_)),
        shift_(p_, 0.0),
        extreme_(p_, 0),
        blockExtreme_(batchBlocks_ * p_),
        d_(batchBlocks_ * kBlockCases * p_),
        q_(d_.size()),
        m_(d_.size()),
        centre_(batchBlocks_ * p_),
        base_(PairIndex(p_, rows.first, rows.first + 1)),
        totals_(PairsIn(p_, rows)),
        parts_(RowParts(p_, rows, crew.size())),
        scratch_(parts_.size()) {}

  std::vector<PairSums> Sums();

 private:
  std::size_t BlockCount(std::size_t first) const {
    return std::min(batchBlocks_, (count_ - first + kBlockCases - 1) / kBlockCases);
  }
  std::size_t CasesInBlock(std::size_t first, std::size_t b) const {
    return std::min(kBlockCases, count_ - first - b * kBlockCases);
  }
  void CentreBlock(std::size_t first, std::size_t b);
  void AddPart(std::size_t part, std::size_t first);
  void MergeBlock(RowRange rows, std::size_t b, const MaskedSums& s);

  const KeptCases& cases_;
  RowRange rows_;
  WorkerCrew& crew_;
  std::size_t p_, count_, batchBlocks_;
  std::vector<double> shift_;       // each variable's first value
  std::vector<char> extreme_;       // some block's deviations beyond the normal doubles' reach
  std::vector<char> blockExtreme_;  // the same for each block of the batch
  std::vector<double> d_, q_, m_;   // the batch's deviations, their squares and masks, case by case
  std::vector<double> centre_;      // the batch's blocks' centres, block by block
  std::size_t base_;                // the first pair's index
  std::vector<PearsonTotals> totals_;
  std::vector<RowRange> parts_;
  std::vector<std::vector<double>> scratch_;  // each part's six sums of its pairs
};

std::vector<PairSums> PairwisePearson::Sums() {
  std::vector<char> shifted(p_, 0);
  for (std::size_t k = 0, left = p_; k < count_ && left > 0; ++k) {
    for (std::size_t j = 0; j < p_; ++j) {
      if (shifted[j] || std::isnan(cases_.At(k, j))) continue;
      shift_[j] = cases_.At(k, j);
      shifted[j] = 1;
      --left;
    }
  }
  for (std::size_t part = 0; part < parts_.size(); ++part)
    scratch_[part].resize(6 * PairsIn(p_, parts_[part]));
  for (std::size_t first = 0; first < count_; first += batchBlocks_ * kBlockCases) {
    const std::size_t blocks = BlockCount(first);
    RunParts(crew_, blocks, [&](std::size_t b) { CentreBlock(first, b); });
    for (std::size_t k = 0; k < blocks * p_; ++k) extreme_[k % p_] |= blockExtreme_[k];
    RunParts(crew_, parts_.size(), [&](std::size_t part) { AddPart(part, first); });
  }
  std::vector<PairSums> sums(totals_.size());
  for (std::size_t i = rows_.first, at = 0; i < rows_.last; ++i) {
    for (std::size_t j = i + 1; j < p_; ++j, ++at) {
      const PearsonTotals& t = totals_[at];
      PairSums& s = sums[at];
      s.cases = static_cast<std::size_t>(t.n);
      s.xx = t.xx;
      s.yy = t.yy;
      s.xy = t.xy;
      s.settled =
          !extreme_[i] && !extreme_[j] && t.xx > 0 && t.yy > 0 && t.sxx <= 2 * t.xx && t.syy <= 2 * t.yy;
    }
  }
  return sums;
}

// Block b's deviations of the batch from case `first` on: each variable's
// present values shifted, less their mean in the block; 0 where missing.
void PairwisePearson::CentreBlock(std::size_t first, std::size_t b) {
  // Products of deviations within 2^±480 stay normal doubles, sums of 64 of
  // them finite.
  constexpr double kLargest = 0x1p480, kSmallest = 0x1p-480;
  const std::size_t count = CasesInBlock(first, b), start = b * kBlockCases;
  // A block lies within one chunk of the kept cases.
  const double* const block = cases_.Case(first + start);
  for (std::size_t j = 0; j < p_; ++j) {
    const double shift = shift_[j];
    double sum = 0;
    std::size_t present = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double x = block[k * p_ + j];
      if (std::isnan(x)) continue;
      sum += x - shift;
      ++present;
    }
    const double centre = present > 0 ? sum / static_cast<double>(present) : 0.0;
    centre_[b * p_ + j] = centre;
    double largest = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double x = block[k * p_ + j];
      const bool missing = std::isnan(x);
      const double d = missing ? 0.0 : (x - shift) - centre;
      const std::size_t at = (start + k) * p_ + j;
      d_[at] = d;
      q_[at] = d * d;
      m_[at] = missing ? 0.0 : 1.0;
      if (!(std::fabs(d) <= largest)) largest = std::fabs(d);  // NaN included
    }
    blockExtreme_[b * p_ + j] = !(largest <= kLargest) || (largest != 0 && largest < kSmallest);
  }
}

void PairwisePearson::AddPart(std::size_t part, std::size_t first) {
  const RowRange rows = parts_[part];
  std::vector<double>& scratch = scratch_[part];
  const std::size_t pairs = scratch.size() / 6;
  const MaskedSums s{scratch.data(),
                     scratch.data() + pairs,
                     scratch.data() + 2 * pairs,
                     scratch.data() + 3 * pairs,
                     scratch.data() + 4 * pairs,
                     scratch.data() + 5 * pairs};
  for (std::size_t b = 0, blocks = BlockCount(first); b < blocks; ++b) {
    std::fill(scratch.begin(), scratch.end(), 0.0);
    const std::size_t at = b * kBlockCases * p_;
    AddMaskedProducts(d_.data() + at, q_.data() + at, m_.data() + at, CasesInBlock(first, b), p_, rows, s);
    MergeBlock(rows, b, s);
  }
}

// Chan's update of each pair of the rows by block b: the block's co-moments
// about the pair's own means in it (the centres plus the deviations' mean
// over the pair's cases), plus the spread between the two means.
void PairwisePearson::MergeBlock(RowRange rows, std::size_t b, const MaskedSums& s) {
  const double* const centre = centre_.data() + b * p_;
  for (std::size_t i = rows.first, at = 0; i < rows.last; ++i) {
    for (std::size_t j = i + 1; j < p_; ++j, ++at) {
      if (s.n[at] == 0) continue;
      PearsonTotals& t = totals_[PairIndex(p_, i, j) - base_];
      const Extended count = s.n[at], all = t.n + count;
      const Extended rx = s.x[at] / count, ry = s.y[at] / count;
      const Extended dx = centre[i] + rx - t.mx, dy = centre[j] + ry - t.my;
      const Extended weight = t.n * count / all;
      t.xx += (s.xx[at] - rx * s.x[at]) + weight * dx * dx;
      t.yy += (s.yy[at] - ry * s.y[at]) + weight * dy * dy;
      t.xy += (s.xy[at] - rx * s.y[at]) + weight * dx * dy;
      t.sxx += s.xx[at];
      t.syy += s.yy[at];
      t.mx += dx * count / all;
      t.my += dy * count / all;
      t.n = all;
    }
  }
}

// --- Spearman, listwise --------------------------------------------------------

// Beyond this many cases a block's sum of 64 products of doubled deviations
// (each below the count) may not be exact in double.
constexpr std::size_t kMostExactCases = std::size_t{1} << 23;

// Each value's doubled rank less the count plus one: ranks from 1, ties
// sharing the mean of the ranks they span, so every one an integer.
std::vector<std::int32_t> DoubledRankDeviations(const std::vector<double>& values) {
  const std::size_t n = values.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
  std::vector<std::int32_t> deviations(n);
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && values[order[end]] == values[order[start]]) ++end;
    const auto deviation = static_cast<std::int32_t>(start + end) - static_cast<std::int32_t>(n);
    for (std::size_t k = start; k < end; ++k) deviations[order[k]] = deviation;
    start = end;
  }
  return deviations;
}

// products[i < j] += sum over the rows of r_i r_j for rows [first, last),
// packed by rows; four cases at a time, as Comoments sums its products.
__attribute__((target_clones("avx2", "default"))) void AddRowProducts(const double* rows, std::size_t count,
                                                                      std::size_t p, RowRange range,
                                                                      double* products) {
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const double* __restrict r0 = rows + k * p;
    const double* __restrict r1 = r0 + p;
    const double* __restrict r2 = r1 + p;
    const double* __restrict r3 = r2 + p;
    double* __restrict c = products;
    for (std::size_t i = range.first; i < range.last; c += p - i - 1, ++i) {
      const double a0 = r0[i], a1 = r1[i], a2 = r2[i], a3 = r3[i];
      for (std::size_t j = i + 1; j < p; ++j)
        c[j - i - 1] += (a0 * r0[j] + a1 * r1[j]) + (a2 * r2[j] + a3 * r3[j]);
    }
  }
  for (; k < count; ++k) {
    const double* __restrict r = rows + k * p;
    double* __restrict c = products;
    for (std::size_t i = range.first; i < range.last; c += p - i - 1, ++i) {
      const double a = r[i];
      for (std::size_t j = i + 1; j < p; ++j) c[j - i - 1] += a * r[j];
    }
  }
}

}  // namespace

std::vector<PairRows> PairRowGroups(std::size_t p) {
  std::vector<PairRows> groups;
  std::size_t first = 0, pairs = 0;
  for (std::size_t i = 0; i + 1 < p; ++i) {
    pairs += p - i - 1;
    if (pairs >= kPairsAtOnce || i + 2 == p) {
      groups.push_back({first, i + 1});
      first = i + 1;
      pairs = 0;
    }
  }
  return groups;
}

KeptCases::KeptCases(std::size_t p)
    : p_(p),
      perChunk_(
          std::max<std::size_t>(1, (std::size_t{1} << 20) / (kBlockCases * std::max<std::size_t>(p, 1))) *
          kBlockCases) {}

void KeptCases::Append(const double* values) {
  if (cases_ % perChunk_ == 0) {
    chunks_.emplace_back();
    chunks_.back().reserve(perChunk_ * p_);
  }
  chunks_.back().insert(chunks_.back().end(), values, values + p_);
  ++cases_;
}

void KeptCases::DropFirstColumn() {
  if (p_ == 0) return;
  const std::size_t p = p_ - 1;
  // Each case moves down to its new place, never past an unmoved one.
  for (std::vector<double>& chunk : chunks_) {
    const std::size_t held = chunk.size() / p_;
    for (std::size_t c = 0; c < held; ++c)
      std::memmove(&chunk[c * p], &chunk[c * p_ + 1], p * sizeof(double));
    chunk.resize(held * p);
  }
  p_ = p;
}

std::vector<double> KeptCases::Column(std::size_t j) const {
  std::vector<double> column(cases());
  for (std::size_t k = 0; k < column.size(); ++k) column[k] = At(k, j);
  return column;
}

std::vector<PairSums> PairwisePearsonSums(const KeptCases& cases, PairRows rows, WorkerCrew& crew) {
  return PairwisePearson(cases, rows, crew).Sums();
}

bool RankInPlace(KeptCases& cases, WorkerCrew& crew) {
  if (cases.cases() >= kMostExactCases) return false;
  // A few variables a thread at a time are ranked, each on its own, then
  // written back into the cases in ranges of blocks of cases: threads never
  // write into the same cases at once.
  const std::size_t p = cases.p(), n = cases.cases(), wave = 4 * crew.size();
  const std::size_t ranges = (n + 16 * kBlockCases - 1) / (16 * kBlockCases);
  std::vector<std::vector<std::int32_t>> ranks(std::min(wave, p));
  for (std::size_t first = 0; first < p; first += wave) {
    const std::size_t count = std::min(wave, p - first);
    RunParts(crew, count, [&](std::size_t j) { ranks[j] = DoubledRankDeviations(cases.Column(first + j)); });
    RunParts(crew, ranges, [&](std::size_t range) {
      for (std::size_t k = range * 16 * kBlockCases; k < std::min(n, (range + 1) * 16 * kBlockCases); ++k) {
        double* const values = cases.Case(k) + first;
        for (std::size_t j = 0; j < count; ++j) values[j] = ranks[j][k];
      }
    });
  }
  return true;
}

std::vector<PairSums> ListwiseRankSums(const KeptCases& ranks, PairRows group, WorkerCrew& crew) {
  const std::size_t p = ranks.p(), cases = ranks.cases();
  // Sums of integers, exact in any order: each range of blocks adds its own.
  const std::size_t ranges = (cases + 16 * kBlockCases - 1) / (16 * kBlockCases);
  std::vector<std::vector<Wide>> rangeSquares(ranges);
  RunParts(crew, ranges, [&](std::size_t range) {
    std::vector<Wide>& sums = rangeSquares[range];
    sums.assign(p, 0);
    for (std::size_t c = range * 16 * kBlockCases; c < std::min(cases, (range + 1) * 16 * kBlockCases); ++c) {
      const double* const values = ranks.Case(c);
      for (std::size_t j = group.first; j < p; ++j) {
        const auto d = static_cast<std::int64_t>(values[j]);
        sums[j] += d * d;
      }
    }
  });
  std::vector<Wide> squares(p, 0);
  for (const std::vector<Wide>& sums : rangeSquares) {
    for (std::size_t j = 0; j < p; ++j) squares[j] += sums[j];
  }
  const std::vector<RowRange> parts = RowParts(p, group, crew.size());
  const std::size_t base = PairIndex(p, group.first, group.first + 1);
  std::vector<Wide> totals(PairsIn(p, group), 0);
  std::vector<std::vector<double>> scratch(parts.size());
  for (std::size_t part = 0; part < parts.size(); ++part) scratch[part].resize(PairsIn(p, parts[part]));
  // A batch of blocks at a time, which stays in the cache while every part
  // reads it.
  const std::size_t batchCases = BatchBlocks(p) * kBlockCases;
  for (std::size_t first = 0; first < cases; first += batchCases) {
    const std::size_t count = std::min(batchCases, cases - first);
    RunParts(crew, parts.size(), [&](std::size_t part) {
      const RowRange range = parts[part];
      const std::size_t at = PairIndex(p, range.first, range.first + 1) - base;
      std::vector<double>& sums = scratch[part];
      for (std::size_t start = first; start < first + count; start += kBlockCases) {
        std::fill(sums.begin(), sums.end(), 0.0);
        // A block lies within one chunk of the kept cases.
        AddRowProducts(ranks.Case(start), std::min(kBlockCases, cases - start), p, range, sums.data());
        // Integers below 2^53: exact in double, and so in the totals.
        for (std::size_t k = 0; k < sums.size(); ++k) totals[at + k] += static_cast<std::int64_t>(sums[k]);
      }
    });
  }
  std::vector<PairSums> pairs(totals.size());
  for (std::size_t i = group.first, at = 0; i < group.last; ++i) {
    for (std::size_t j = i + 1; j < p; ++j, ++at) {
      PairSums& s = pairs[at];
      s.cases = cases;
      s.xx = static_cast<Extended>(squares[i]);
      s.yy = static_cast<Extended>(squares[j]);
      s.xy = static_cast<Extended>(totals[at]);
    }
  }
  return pairs;
}

// --- Spearman, pairwise --------------------------------------------------------

// A column's present cases in order of their values, each with its top bit
// set where its value differs from the one before (cases below 2^31), and a
// bit for each case present.
struct SortedColumn {
  static constexpr std::uint32_t kNewValue = std::uint32_t{1} << 31;
  std::vector<std::uint32_t> order;
  std::vector<std::uint64_t> present;
  bool Has(std::uint32_t c) const { return (present[c >> 6] >> (c & 63)) & 1; }
};

namespace {

SortedColumn Sorted(const std::vector<double>& x) {
  SortedColumn s;
  s.present.assign((x.size() + 63) / 64, 0);
  for (std::uint32_t c = 0; c < x.size(); ++c) {
    if (std::isnan(x[c])) continue;
    s.order.push_back(c);
    s.present[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  std::sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) { return x[a] < x[b]; });
  for (std::size_t k = s.order.size(); k-- > 1;) {
    if (x[s.order[k]] != x[s.order[k - 1]]) s.order[k] |= SortedColumn::kNewValue;
  }
  return s;
}

std::size_t SharedCases(const SortedColumn& x, const SortedColumn& y) {
  std::size_t count = 0;
  for (std::size_t w = 0; w < x.present.size(); ++w) count += std::popcount(x.present[w] & y.present[w]);
  return count;
}

// visit(case, doubled rank less shared + 1) for each of x's cases that
// `other` has, ranked among those alone; `group` is room for a run of ties.
template <typename Visit>
void WalkSharedRanks(const SortedColumn& x, const SortedColumn& other, std::size_t shared,
                     std::vector<std::uint32_t>& group, const Visit& visit) {
  std::size_t ranked = 0, start = 0;
  const auto close = [&] {
    const std::int64_t deviation =
        static_cast<std::int64_t>(start + ranked) - static_cast<std::int64_t>(shared);
    for (const std::uint32_t c : group) visit(c, deviation);
    group.clear();
    start = ranked;
  };
  group.clear();
  // Whether a value has begun since the last case in `group`: the order is
  // sorted, so the cases skipped between two shared ones count too.
  bool newValue = false;
  for (const std::uint32_t entry : x.order) {
    const std::uint32_t c = entry & ~SortedColumn::kNewValue;
    newValue = newValue || (entry & SortedColumn::kNewValue) != 0;
    if (!other.Has(c)) continue;
    if (newValue && !group.empty()) close();
    newValue = false;
    group.push_back(c);
    ++ranked;
  }
  close();
}

PairSums RankPair(const SortedColumn& x, const SortedColumn& y, std::vector<std::int64_t>& xDeviation,
                  std::vector<std::uint32_t>& group) {
  PairSums s;
  s.cases = SharedCases(x, y);
  Wide xx = 0, yy = 0, xy = 0;
  WalkSharedRanks(x, y, s.cases, group, [&](std::uint32_t c, std::int64_t d) {
    xDeviation[c] = d;
    xx += d * d;
  });
  WalkSharedRanks(y, x, s.cases, group, [&](std::uint32_t c, std::int64_t d) {
    xy += static_cast<Wide>(xDeviation[c]) * d;
    yy += d * d;
  });
  s.xx = static_cast<Extended>(xx);
  s.yy = static_cast<Extended>(yy);
  s.xy = static_cast<Extended>(xy);
  return s;
}

}  // namespace

bool PairwiseRanks::Fits(const KeptCases& cases) { return cases.cases() < (std::size_t{1} << 31); }

PairwiseRanks::PairwiseRanks(const KeptCases& cases, WorkerCrew& crew)
    : sorted_(cases.p()), cases_(cases.cases()) {
  RunParts(crew, cases.p(), [&](std::size_t j) { sorted_[j] = Sorted(cases.Column(j)); });
}

PairwiseRanks::~PairwiseRanks() = default;

std::vector<PairSums> PairwiseRanks::Sums(PairRows group, WorkerCrew& crew) const {
  const std::size_t p = sorted_.size();
  const std::size_t base = PairIndex(p, group.first, group.first + 1);
  std::vector<PairSums> pairs(PairsIn(p, group));
  const std::vector<RowRange> parts = RowParts(p, group, crew.size());
  RunParts(crew, parts.size(), [&](std::size_t part) {
    std::vector<std::int64_t> xDeviation(cases_);
    std::vector<std::uint32_t> run;
    for (std::size_t i = parts[part].first; i < parts[part].last; ++i) {
      for (std::size_t j = i + 1; j < p; ++j) {
        pairs[PairIndex(p, i, j) - base] = RankPair(sorted_[i], sorted_[j], xDeviation, run);
      }
    }
  });
  return pairs;
}

}  // namespace qalt
