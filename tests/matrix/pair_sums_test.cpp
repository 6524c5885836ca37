// The sums of every pair from kept columns: the same bits whatever the
// number of threads that form them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "matrix/pair_sums.h"
#include "matrix/worker_crew.h"

namespace qalt {
namespace {

// Cases with ties, offsets and missing values, over several batches of
// blocks.
KeptCases SomeCases(std::size_t variables, std::size_t cases, bool complete = false) {
  KeptCases kept(variables);
  std::vector<double> values(variables);
  for (std::size_t k = 0; k < cases; ++k) {
    for (std::size_t v = 0; v < variables; ++v) {
      const bool missing = (k * 5 + v * 3) % (v + 4) == 0;
      values[v] = missing ? std::nan("") : 1e3 * static_cast<double>(v) + std::sin(0.1 * k * (v + 1));
      if (v % 3 == 0 && !missing) values[v] = static_cast<double>(k % 17);
      if (complete && missing) values[v] = 0.25;
    }
    kept.Append(values.data());
  }
  return kept;
}

bool SameBits(const std::vector<PairSums>& a, const std::vector<PairSums>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const bool same = a[k].cases == b[k].cases && a[k].settled == b[k].settled &&
                      std::memcmp(&a[k].xx, &b[k].xx, 10) == 0 && std::memcmp(&a[k].yy, &b[k].yy, 10) == 0 &&
                      std::memcmp(&a[k].xy, &b[k].xy, 10) == 0;
    if (!same) return false;
  }
  return true;
}

// Every group's sums, one after the other.
template <typename Sums>
std::vector<PairSums> AllPairs(std::size_t p, const Sums& sums) {
  std::vector<PairSums> all;
  for (const PairRows rows : PairRowGroups(p)) {
    const std::vector<PairSums> group = sums(rows);
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

TEST(PairSums, TheSameBitsOnOneThreadAndOnMany) {
  const KeptCases cases = SomeCases(23, 3000);
  WorkerCrew one(1), many(8);
  const auto pearson = [&](WorkerCrew& crew) {
    return AllPairs(23, [&](PairRows rows) { return PairwisePearsonSums(cases, rows, crew); });
  };
  EXPECT_TRUE(SameBits(pearson(one), pearson(many)));
  const auto pairwiseRanks = [&](WorkerCrew& crew) {
    const PairwiseRanks sorted(cases, crew);
    return AllPairs(23, [&](PairRows rows) { return sorted.Sums(rows, crew); });
  };
  EXPECT_TRUE(SameBits(pairwiseRanks(one), pairwiseRanks(many)));
  KeptCases ranks = SomeCases(23, 3000, true);
  ASSERT_TRUE(RankInPlace(ranks, many));
  const auto listwise = [&](WorkerCrew& crew) {
    return AllPairs(23, [&](PairRows rows) { return ListwiseRankSums(ranks, rows, crew); });
  };
  EXPECT_TRUE(SameBits(listwise(one), listwise(many)));
}

TEST(PairSums, GroupsOfRowsCoverEveryPairOnce) {
  for (const std::size_t p : {2, 3, 200, 900, 4096}) {
    const std::vector<PairRows> groups = PairRowGroups(p);
    ASSERT_FALSE(groups.empty()) << p;
    EXPECT_EQ(groups.front().first, 0u) << p;
    EXPECT_EQ(groups.back().last, p - 1) << p;
    for (std::size_t k = 1; k < groups.size(); ++k) EXPECT_EQ(groups[k].first, groups[k - 1].last) << p;
  }
  // Held a group at a time or all at once, each pair's sums are the same.
  const KeptCases cases = SomeCases(760, 70);
  ASSERT_GT(PairRowGroups(760).size(), 1u);
  WorkerCrew crew(8);
  EXPECT_TRUE(SameBits(AllPairs(760, [&](PairRows rows) { return PairwisePearsonSums(cases, rows, crew); }),
                       PairwisePearsonSums(cases, {0, 759}, crew)));
}

TEST(PairSums, RanksWithinAPairSkipTheCasesTheOtherLacks) {
  // x's ranks among the cases y has: 1, 2.5, 2.5 (the 9 goes with y's NaN).
  KeptCases cases(2);
  for (const std::vector<double>& values :
       {std::vector{4.0, 1.0}, {9.0, std::nan("")}, {7.0, 3.0}, {7.0, 2.0}})
    cases.Append(values.data());
  WorkerCrew crew(2);
  const std::vector<PairSums> sums = PairwiseRanks(cases, crew).Sums({0, 1}, crew);
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].cases, 3u);
  // Doubled deviations from the mean rank 2: x -2, 1, 1; y -2, 2, 0.
  EXPECT_EQ(sums[0].xx, 6);
  EXPECT_EQ(sums[0].yy, 8);
  EXPECT_EQ(sums[0].xy, 6);
}

}  // namespace
}  // namespace qalt
