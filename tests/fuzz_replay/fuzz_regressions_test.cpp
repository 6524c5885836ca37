// Inputs the fuzzers found that broke a property, each kept in the corpus
// and checked here by name for the behaviour it once got wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "fuzz/byte_matrix.h"
#include "matrix/matrix_store.h"
#include "stats/diagnosis/diagnosis.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/factorability/inverse_adequacy.h"
#include "stats/factorability/nearest_correlation.h"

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

// A corpus file of the raw-byte checks as the matrix they spell.
MatrixStore ByteMatrixFile(const std::string& name) {
  std::ifstream in(std::string(QALT_FUZZ_CORPUS_DIR "/") + name, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return fuzz::ByteMatrix(bytes, 1, 24);
}

// Entries of 1/2 and subnormals: the library's LU factors multiply by the
// reciprocal of a subnormal pivot, which is infinite, and its inverse then
// refused them, which the diagnosis took for a shortage of memory.
TEST(FuzzRegression, ADiagnosisWithASubnormalPivotNeedsNoInverse) {
  const MatrixStore store = ByteMatrixFile("diagnosis/subnormal_pivot_overflows_the_factors");
  const MatrixDiagnosis d = DiagnoseMatrix(store);
  EXPECT_TRUE(std::isfinite(d.log10Determinant) || d.determinantSign == 0);
  EXPECT_FALSE(d.condition.has_value());
  EXPECT_EQ(d.DigitsLost(), 16);
}

// Entries near 1.6e40: the eigenvalues clipped at 3e-10 drown in the
// rounding of the projection, and the rescaled result was exactly singular,
// which every inverse-based measure of the smoothed matrix refused.
TEST(FuzzRegression, SmoothingHugeEntriesStaysPositiveDefinite) {
  const MatrixStore store = ByteMatrixFile("factorability/huge_entries_smoothed_to_singular");
  SmoothingOptions options;
  options.maxIterations = 40;
  const Outcome<Smoothing> smoothing = NearestCorrelation(store.CorrMatrix, options);
  ASSERT_TRUE(smoothing.ok()) << RefusalText(smoothing.refusal());
  const Outcome<InverseAdequacy> adequacy = InverseAdequacyOf(smoothing.value().matrix);
  EXPECT_TRUE(adequacy.ok()) << RefusalText(adequacy.refusal());
}

}  // namespace
}  // namespace qalt
