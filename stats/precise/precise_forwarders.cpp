// The functions of the precise module as the stats library defines them: each
// loads the module on first use and calls its own definition there. The
// module, and every program that links the module's objects directly, has
// those definitions instead, so the linker never takes this file from the
// library for them; it must hold nothing else.
#include "stats/diagnosis/diagnosis_factors.h"
#include "stats/precise/precise_module.h"

namespace qalt {

Extended DeterminantFromLU(const TReal2DArray& A, const TInteger1DArray& Pivots, std::int32_t n) {
  return precise::Functions().determinantFromLu(A, Pivots, n);
}

Extended Determinant(const TReal2DArray& A, std::int32_t n) { return precise::Functions().determinant(A, n); }

Extended Cofactor(const MatrixStore& store, std::uint8_t a, std::uint8_t b) {
  return precise::Functions().cofactor(store, a, b);
}

void FactoriseAndInvert(const TReal2DArray& m, int n, int exponent, MatrixDiagnosis& d) {
  precise::Functions().factoriseAndInvert(m, n, exponent, d);
}

std::optional<Extended> RunExactSweep(const MatrixStore& store, PairConsumer& consumer,
                                      SweepProgress& progress, const CancelToken* cancel,
                                      ExactSweepStats* stats) {
  return precise::Functions().runExactSweep(store, consumer, progress, cancel, stats);
}

}  // namespace qalt
