// The largest order that tables and data reach, well-conditioned: every
// value answered, as the partial correlations of two small matrices say.

#include <gtest/gtest.h>

#include "tests/stats/engine_matrices.h"
#include "tests/stats/large_order_checks.h"

namespace qalt {
namespace {

// Condition number about 800: the bound from the factors leaves some
// hundred thousand pairs open, in every column.
TEST(LargeOrderSlow, AWellConditionedMatrixOf4096VariablesIsAnswered) {
  testing::ExpectKroneckerPartials(testing::Conditioned(64, 28, 21), testing::Conditioned(64, 28, 22));
}

}  // namespace
}  // namespace qalt
