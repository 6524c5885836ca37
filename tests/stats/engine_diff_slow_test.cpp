// The fast engine against the reference engine at large orders, where the
// reference engine takes seconds to minutes.
#include <gtest/gtest.h>

#include "tests/stats/engine_comparison.h"

namespace qalt::testing {
namespace {

TEST(EngineDiffSlow, LargeOrders) {
  for (const int order : {64, 128, 256}) {
    Tally tally;
    ExpectSameReport(RandomCorrelationMatrix(order, 7), Label("correlation", order, 7), &tally);
    if (order < 256) ExpectSameReport(NearlyDependent(order, 1e-8, 3), Label("nearly dependent", order, 3));
    if (order < 256) ExpectSameReport(ItemsAndTotal(order, 2), Label("items and total", order, 2));
    if (order == 64) {
      for (const double condition : {1e6, 1e9, 1e12}) {
        ExpectSameReport(Conditioned(order, condition, 3), Label("conditioned", order, 3));
      }
    }
    EXPECT_GT(tally.CertifiedShare(), 0.99) << order;
  }
}

}  // namespace
}  // namespace qalt::testing
