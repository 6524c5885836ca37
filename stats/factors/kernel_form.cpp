#include "stats/factors/kernel_form.h"

#include "stats/factors/map.h"
#include "stats/factors/normal_deviates.h"

namespace qalt::factors {

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool KernelFormAvailable(KernelForm form) { return form != KernelForm::Avx2 || HasAvx2(); }

void UseKernelForm(KernelForm form) {
  UseDeviateForm(form);
  UseMapRowForm(form);
}

}  // namespace qalt::factors
