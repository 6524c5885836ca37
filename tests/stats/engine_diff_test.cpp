// The fast engine against the reference engine on thousands of matrices:
// the report must be the same, value for value as rendered, with any failure
// at the same pair and with the same message, and the same KMO line.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/stats/engine_comparison.h"

namespace qalt::testing {
namespace {

TEST(EngineDiff, RandomCorrelationMatrices) {
  Tally tally;
  for (int order = 2; order <= 40; ++order) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
      // From barely more samples than variables to many more.
      const int samples = order + 2 + static_cast<int>(seed % 4) * order * 2;
      ExpectSameReport(CorrelationOfData(samples, order, seed * 1000 + order),
                       Label("correlation", order, seed), &tally);
    }
  }
  tally.Record("correlation");
  EXPECT_GT(tally.CertifiedShare(), 0.99);
  EXPECT_EQ(tally.wholesale, 0);
}

TEST(EngineDiff, NearlyAndExactlySingular) {
  Tally mild;
  for (int order = 3; order <= 30; ++order) {
    // From mild dependence, well within the bounds, to none left at all.
    for (const double noise : {1e-3, 1e-4, 1e-6, 1e-9, 1e-12, 1e-15, 0.0}) {
      const std::uint64_t seed = order * 31 + static_cast<std::uint64_t>(-std::log10(noise + 1e-300));
      ExpectSameReport(NearlyDependent(order, noise, seed), Label("nearly dependent", order, seed),
                       noise == 1e-3 ? &mild : nullptr);
    }
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      ExpectSameReport(Duplicated(order, 0, order - 1, seed), Label("duplicated first", order, seed));
      ExpectSameReport(Duplicated(order, order / 2, order / 3, seed),
                       Label("duplicated inside", order, seed));
      ExpectSameReport(ExactLowRank(order, order - 1, seed), Label("rank n-1", order, seed));
      ExpectSameReport(ExactLowRank(order, order / 2, seed), Label("rank n/2", order, seed));
    }
  }
  mild.Record("mildly_dependent");
  EXPECT_GT(mild.CertifiedShare(), 0.99);
  EXPECT_EQ(mild.wholesale, 0);
}

// The hard families of real data: items beside their total (rank N - 1),
// and condition numbers from 1e6 to 1e12 on a random basis.
TEST(EngineDiff, ItemsWithTheirTotalAndIllConditioned) {
  for (int order = 3; order <= 24; ++order) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      ExpectSameReport(ItemsAndTotal(order, seed), Label("items and total", order, seed));
      for (const double condition : {1e6, 1e9, 1e12}) {
        ExpectSameReport(Conditioned(order, condition, seed), Label("conditioned", order, seed));
      }
    }
  }
}

TEST(EngineDiff, IndefiniteAndAsymmetric) {
  Tally tally;
  for (int order = 2; order <= 30; ++order) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      ExpectSameReport(RandomSymmetric(order, 0.9, seed), Label("indefinite", order, seed), &tally);
      ExpectSameReport(RandomSymmetric(order, 2.0 / order, seed), Label("dominant", order, seed), &tally);
      ExpectSameReport(RandomAsymmetric(order, 0.3, seed), Label("asymmetric", order, seed), &tally);
      ExpectSameReport(RandomAsymmetric(order, 1.5, seed), Label("asymmetric wide", order, seed), &tally);
    }
  }
  tally.Record("indefinite_asymmetric");
  EXPECT_GT(tally.CertifiedShare(), 0.5);
}

TEST(EngineDiff, IdentityBlocksAndZeroRows) {
  for (int order = 2; order <= 24; ++order) {
    ExpectSameReport(WithIdentityBlock(order, order, 1), Label("identity", order, 1));
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      ExpectSameReport(WithIdentityBlock(order, order / 2, seed), Label("identity half", order, seed));
      ExpectSameReport(WithIdentityBlock(order, 1, seed), Label("one independent", order, seed));
      const TReal2DArray m = RandomCorrelationMatrix(order, seed);
      ExpectSameReport(WithZeroRow(m, static_cast<int>(seed) % order), Label("zero row", order, seed));
      TReal2DArray zeroBoth = WithZeroRow(m, order - 1);
      for (auto& row : zeroBoth) row[order - 1] = 0.0;
      ExpectSameReport(zeroBoth, Label("zero row and column", order, seed));
    }
  }
  ExpectSameReport(TReal2DArray(5, std::vector<double>(5, 0.0)), "zero matrix");
}

TEST(EngineDiff, ValuesOnRoundingTies) {
  // 2 x 2: p = r exactly, so r = k/16 for odd k lies exactly on a tie.
  for (int k = -16; k <= 16; ++k) ExpectSameReport(TwoByTwo(k / 16.0), "r = " + std::to_string(k) + "/16");
  // Decimal ties, which no binary value meets exactly.
  for (int k = -999; k <= 999; k += 7)
    ExpectSameReport(TwoByTwo((k + 0.5) / 1000), "r = " + std::to_string(k) + ".5e-3");
  // 3 x 3 whose p(2, 1) is a tie, or within a few units of one.
  for (const double tie : {0.0005, 0.0625, 0.1235, 0.4995, 0.9995, -0.3125, -0.0005}) {
    for (const double shift : {0.0, 1e-17, -1e-17, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9}) {
      ExpectSameReport(PartialNear(tie + shift, 0.3, -0.2), "3x3 near " + std::to_string(tie));
      ExpectSameReport(PartialNear(tie + shift, 0.7, 0.6), "3x3 near " + std::to_string(tie));
    }
  }
}

TEST(EngineDiff, HugeAndTinyMagnitudes) {
  for (int order = 2; order <= 20; order += 3) {
    const TReal2DArray m = RandomCorrelationMatrix(order, order);
    for (const double factor : {0x1p-1070, 0x1p-1000, 0x1p-600, 1e-150, 1e-20, 0x1p-3, 0x1p20, 0x1p47, 0x1p49,
                                1e20, 1e100, 1e200, 1e300, 1.7e308}) {
      ExpectSameReport(Scaled(m, factor), Label("scaled", order, 0) + " by " + std::to_string(factor));
    }
    for (const double spread : {3.0, 30.0, 150.0}) {
      ExpectSameReport(MixedScales(m, spread, order), Label("mixed scales", order, 0));
    }
  }
}

TEST(EngineDiff, ExamplesOfTheComputation) {
  ExpectSameReport({{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}}, "worked example");
  ExpectSameReport({{1, 0.3}, {0.7, 1}}, "asymmetric 2x2");
  ExpectSameReport({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}, "division by zero at (2, 0)");
  ExpectSameReport({{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}}, "negative product at (2, 0)");
  ExpectSameReport({{1}}, "order 1");
  ExpectSameReport({}, "order 0");
}

}  // namespace
}  // namespace qalt::testing
