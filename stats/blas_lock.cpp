#include "stats/blas_lock.h"

namespace qalt {

std::unique_lock<std::mutex> HoldBlas() {
  static std::mutex blas;
  return std::unique_lock<std::mutex>(blas);
}

}  // namespace qalt
