// Inputs the fuzzers found that broke a property, each kept in the corpus
// and checked here by name for the behaviour it once got wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/fast_engine.h"
#include "stats/reference_engine.h"

namespace qalt {
namespace {

class Discard : public PairConsumer {
 public:
  void Partial(int, int, Extended) override {}
  void RowComplete(int) override {}
};

struct SweepFailure {
  std::string message;
  std::optional<std::pair<int, int>> pair;
};

template <class Sweep>
SweepFailure FailureOf(const MatrixStore& store, Sweep sweep) {
  Discard consumer;
  SweepProgress progress;
  try {
    sweep(store, consumer, progress);
  } catch (const Error& e) {
    return {e.message(), progress.failedPair};
  }
  return {"none", std::nullopt};
}

// Identity plus entries near 1e-151: eliminating one minor leaves a
// subnormal pivot (about -9.3e-310), whose reciprocal overflows inside the
// factorisation, so the reference fails there. The fast engine's bounds
// assume the reference's factorisations cannot fail and certified the pair.
TEST(FuzzRegression, AMinorWithASubnormalPivotFailsInBothEngines) {
  MatrixStore store;
  LoadMatrixFile(QALT_FUZZ_CORPUS_DIR "/engines/subnormal_pivot_in_a_minor", store);
  const SweepFailure reference = FailureOf(
      store, [](const MatrixStore& s, PairConsumer& c, SweepProgress& p) { RunReferenceSweep(s, c, p, 1); });
  ASSERT_EQ(reference.message, "Floating point overflow");
  const SweepFailure fast = FailureOf(
      store, [](const MatrixStore& s, PairConsumer& c, SweepProgress& p) { RunFastSweep(s, c, p); });
  EXPECT_EQ(fast.message, reference.message);
  EXPECT_EQ(fast.pair, reference.pair);
}

}  // namespace
}  // namespace qalt
