#pragma once
// The precise module: the code that needs ALGLIB, FLINT, Arb, MPFR and GMP
// (the reference method's factorised minors, the diagnosis's determinant and
// condition number, the exact engine), built as a shared module beside the
// executable and loaded when first needed. Those
// libraries are linked with immediate binding, so every program that linked
// them would resolve their symbols at each start; a run that needs none of
// them (a sound matrix's report) is spared that.
//
// The module exports one C function, kEntryPoint, which returns its table.
// The stats library defines each function of the table beside the module
// (precise_forwarders.cpp) as a call through the loaded table; the module
// and whatever links its objects directly define them as themselves.

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/diagnosis/diagnosis.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/cancellation.h"
#include "stats/sweep/exact_engine.h"
#include "stats/sweep/pair_sweep.h"
#include "stats/sweep/sweep_record.h"

namespace qalt::precise {

// Changes with every change to the table's layout or to the types it takes.
inline constexpr std::uint32_t kTableVersion = 4;

struct FunctionTable {
  std::uint32_t version;  // kTableVersion of the module's build
  std::uint32_t size;     // sizeof(FunctionTable) of the module's build
  Extended (*determinantFromLu)(const TReal2DArray& a, const TInteger1DArray& pivots, std::int32_t n);
  Extended (*determinant)(const TReal2DArray& a, std::int32_t n);
  Extended (*cofactor)(const MatrixStore& store, std::uint8_t a, std::uint8_t b);
  void (*factoriseAndInvert)(const TReal2DArray& m, int n, int exponent, MatrixDiagnosis& d);
  std::optional<Extended> (*runExactSweep)(const MatrixStore& store, PairConsumer& consumer,
                                           SweepProgress& progress, const CancelToken* cancel,
                                           ExactSweepStats* stats);
};

// The module's file, in the executable's own folder.
inline constexpr char kModuleFileName[] = "qalt_precise.so";
inline constexpr char kEntryPoint[] = "qalt_precise_functions";

// The folder of the running executable (symlinks resolved) joined with
// kModuleFileName.
std::string ModulePath();

// The table of the module at `path`, loaded now (each call loads it again:
// for tests). Throws ModuleLoadError, which names the file, when it cannot be
// loaded, has no entry point or comes from another build.
const FunctionTable& LoadModule(const std::string& path);

// The table of the module at ModulePath(), loaded on the first call; a
// failure throws as LoadModule does, and the next call tries again.
const FunctionTable& Functions();

}  // namespace qalt::precise

extern "C" const qalt::precise::FunctionTable* qalt_precise_functions();
