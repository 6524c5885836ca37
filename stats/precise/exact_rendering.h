#pragma once
// The report's rendering of exact values, decided from enclosures: a value
// renders as the report renders it (three decimals from the leading 18
// significant digits, half away from zero, no sign on a zero result), and
// the rendering is monotone in the value, so every point of an enclosure
// renders alike when its two ends do. Internal to the exact engine.
//
// For an exact real the reduction to 18 digits takes the nearer 18-digit
// decimal, and of two equally near the one whose 18th digit is even: the
// rule the C library applies when the stored binary value is itself such a
// tie. Only a value whose 18-digit reduction is such a tie lies on a boundary
// between two renderings; ExactRendering decides it by an exact comparison.

#include <optional>
#include <string>

#include <arb.h>
#include <flint/fmpq.h>

#include "core/types.h"
#include "stats/certify/rendering_key.h"

namespace qalt::exact {

// The key shared by every point of `x`; nothing when its ends differ or it
// is not finite.
std::optional<std::string> BallRendering(const arb_t x);

// An extended value within (or next to) `x` whose key is `key`; nothing when
// none of the nearest few has it (the value is beyond the extended range).
std::optional<Extended> ExtendedRenderingAs(const arb_t x, const std::string& key);

// sign * sqrt(square) for an exact rational square > 0, decided at rising
// precision: the key of the exact value, and an extended value with that key
// (nothing when the value is beyond the extended range).
struct ExactValue {
  std::string key;
  std::optional<Extended> value;
};
ExactValue ExactRendering(int sign, const fmpq_t square);

}  // namespace qalt::exact
