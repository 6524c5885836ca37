// The precise module's one exported function: its table.
#include "stats/diagnosis/diagnosis_factors.h"
#include "stats/precise/precise_module.h"

namespace {

constexpr qalt::precise::FunctionTable kFunctions{
    qalt::precise::kTableVersion,
    sizeof(qalt::precise::FunctionTable),
    &qalt::DeterminantFromLU,
    &qalt::Determinant,
    &qalt::Cofactor,
    &qalt::FactoriseAndInvert,
    &qalt::RunExactSweep,
};

}  // namespace

extern "C" const qalt::precise::FunctionTable* qalt_precise_functions() { return &kFunctions; }
