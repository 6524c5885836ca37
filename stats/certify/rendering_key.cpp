#include "stats/certify/rendering_key.h"

#include <cmath>

#include "core/decimal_rounding.h"

namespace qalt::exact {

std::string SignedKey(bool negative, const std::string& digits) {
  return negative && !RoundsToZero(digits) ? "-" + digits : digits;
}

std::string RenderingKey(Extended x) {
  return SignedKey(x < 0, ThousandthsDigits(ReduceToLeadingDigits(std::fabs(x))));
}

}  // namespace qalt::exact
