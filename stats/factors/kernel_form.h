#pragma once
// Which form of the number of factors' vector loops runs: the processor's
// best (AVX2 where it has it), or, for the tests that compare them, one of
// them. Every form gives the same bytes: vectors only take several
// independent values at once, each computed by the same operations.

namespace qalt::factors {

enum class KernelForm { Best, Baseline, Avx2 };

bool HasAvx2();
bool KernelFormAvailable(KernelForm form);
// Whether `form` is to run where it is available.
inline bool UsesAvx2(KernelForm form) { return form != KernelForm::Baseline && HasAvx2(); }

// The normal deviates' chunks (normal_deviates.cpp) and MAP's rows (map.cpp).
void UseKernelForm(KernelForm form);

}  // namespace qalt::factors
