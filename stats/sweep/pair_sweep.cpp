#include "stats/sweep/pair_sweep.h"

#include "core/error.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/sweep/exact_engine.h"

namespace qalt {

// Beyond the matrix file's orders, up to the largest table's, only the exact
// engine's certification computes: the others' reference method would take
// hours. Beyond that each engine refuses the order as it always has.
Engine EngineThatRuns(const MatrixStore& store, Engine asked) {
  const bool large = store.MatrixOrder > kMaxMatrixOrder && store.MatrixOrder <= kMaxTableVariables;
  return large ? Engine::Exact : asked;
}

PairSweep::PairSweep(const MatrixStore& store, Engine engine, const CancelToken* cancel,
                     const WholeInverse* formed)
    : store_(store), engine_(EngineThatRuns(store, engine)), cancel_(cancel), formed_(formed) {}

void PairSweep::Run(PairConsumer& consumer) {
  SweepProgress progress;
  // The sums and the failing pair stay readable after a failure.
  const auto keep = [&] {
    sumR_ = progress.sums.sumR;
    sumAll_ = progress.sums.sumAll;
    failedPair_ = progress.failedPair;
  };
  try {
    switch (engine_) {
      case Engine::Reference:
        reference_.askedFor = true;
        RunWholeReferenceSweep(store_, consumer, progress, reference_, cancel_);
        break;
      case Engine::Fast: {
        FastSweepStats stats;
        try {
          RunFastSweep(store_, consumer, progress, &stats, cancel_, formed_);
        } catch (...) {
          reference_ = stats.reference;
          throw;
        }
        reference_ = stats.reference;
        break;
      }
      case Engine::Exact: exactKmo_ = RunExactSweep(store_, consumer, progress, cancel_); break;
    }
  } catch (...) {
    keep();
    throw;
  }
  keep();
}

Extended PairSweep::Kmo() const {
  if (engine_ != Engine::Exact) return KmoQuotient({sumR_, sumAll_});
  if (!exactKmo_) throw FloatInvalidError();
  return *exactKmo_;
}

}  // namespace qalt
