#pragma once
// The report's rendering of a value as a key (three decimals from the
// leading 18 significant digits, half away from zero, no sign on a zero
// result): two values render alike in the report exactly when their keys are
// equal. Internal to the layer.

#include <string>

#include "core/types.h"

namespace qalt::exact {

// "-" before `digits` (ThousandthsDigits) for a negative value that does not
// round to zero, else `digits` alone.
std::string SignedKey(bool negative, const std::string& digits);

// The key of x: SignedKey of its rounded digits.
std::string RenderingKey(Extended x);

}  // namespace qalt::exact
