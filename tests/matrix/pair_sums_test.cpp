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

// Columns with ties, offsets and missing values, over several batches of
// blocks.
Columns SomeColumns(std::size_t variables, std::size_t cases) {
  Columns columns(variables, std::vector<double>(cases));
  for (std::size_t v = 0; v < variables; ++v) {
    for (std::size_t k = 0; k < cases; ++k) {
      const bool missing = (k * 5 + v * 3) % (v + 4) == 0;
      columns[v][k] = missing ? std::nan("") : 1e3 * static_cast<double>(v) + std::sin(0.1 * k * (v + 1));
      if (v % 3 == 0 && !missing) columns[v][k] = static_cast<double>(k % 17);
    }
  }
  return columns;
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

TEST(PairSums, TheSameBitsOnOneThreadAndOnMany) {
  const Columns columns = SomeColumns(23, 3000);
  WorkerCrew one(1), many(8);
  EXPECT_TRUE(SameBits(PairwisePearsonSums(columns, one), PairwisePearsonSums(columns, many)));
  std::vector<PairSums> onOne, onMany;
  ASSERT_TRUE(PairwiseSpearmanSums(columns, one, onOne));
  ASSERT_TRUE(PairwiseSpearmanSums(columns, many, onMany));
  EXPECT_TRUE(SameBits(onOne, onMany));
  Columns complete = SomeColumns(23, 3000), completeToo;
  for (std::vector<double>& column : complete) {
    for (double& v : column) v = std::isnan(v) ? 0.25 : v;
  }
  completeToo = complete;
  ASSERT_TRUE(ListwiseSpearmanSums(complete, one, onOne));
  ASSERT_TRUE(ListwiseSpearmanSums(completeToo, many, onMany));
  EXPECT_TRUE(SameBits(onOne, onMany));
}

TEST(PairSums, RanksWithinAPairSkipTheCasesTheOtherLacks) {
  // x's ranks among the cases y has: 1, 2.5, 2.5 (the 9 goes with y's NaN).
  const Columns columns = {{4, 9, 7, 7}, {1, std::nan(""), 3, 2}};
  WorkerCrew crew(2);
  std::vector<PairSums> sums;
  ASSERT_TRUE(PairwiseSpearmanSums(columns, crew, sums));
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].cases, 3u);
  // Doubled deviations from the mean rank 2: x -2, 1, 1; y -2, 2, 0.
  EXPECT_EQ(sums[0].xx, 6);
  EXPECT_EQ(sums[0].yy, 8);
  EXPECT_EQ(sums[0].xy, 6);
}

}  // namespace
}  // namespace qalt
