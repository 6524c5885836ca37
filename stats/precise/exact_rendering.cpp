#include "stats/precise/exact_rendering.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <mpfr.h>

#include "core/decimal_rounding.h"
#include "stats/certify/rendering_key.h"

namespace qalt::exact {
namespace {

// The exact value of x as an MPFR number (with as many bits as x has).
class ExactMpfr {
 public:
  explicit ExactMpfr(const arf_t x) {
    mpfr_init2(value_, std::max<mpfr_prec_t>(arf_bits(x), 2));
    arf_get_mpfr(value_, x, MPFR_RNDN);
  }
  ~ExactMpfr() { mpfr_clear(value_); }
  ExactMpfr(const ExactMpfr&) = delete;
  ExactMpfr& operator=(const ExactMpfr&) = delete;
  const mpfr_t& Get() const { return value_; }

 private:
  mpfr_t value_;
};

// |x| reduced to 18 significant digits, to nearest with ties to even.
LeadingDigits DigitsOf(const arf_t x) {
  const ExactMpfr exact(x);
  LeadingDigits digits;
  if (mpfr_zero_p(exact.Get())) return digits;
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, kSignificantDigits, exact.Get(), MPFR_RNDN);
  const char* p = text + (text[0] == '-' ? 1 : 0);
  for (int k = 0; k < kSignificantDigits; ++k) digits.d[k] = p[k] - '0';
  mpfr_free_str(text);
  digits.exponent = static_cast<int>(exponent) - 1;  // MPFR counts 0.d1d2... x 10^exponent
  return digits;
}

std::string KeyOf(const arf_t x) { return SignedKey(arf_sgn(x) < 0, ThousandthsDigits(DigitsOf(x))); }

// The exact rational d[0].d[1]...d[17] x 10^exponent.
void SetRational(fmpq_t out, const LeadingDigits& digits) {
  fmpz_t scale;
  fmpz_init(scale);
  fmpz_zero(fmpq_numref(out));
  for (const int d : digits.d) {
    fmpz_mul_ui(fmpq_numref(out), fmpq_numref(out), 10);
    fmpz_add_ui(fmpq_numref(out), fmpq_numref(out), static_cast<ulong>(d));
  }
  const int power = digits.exponent - (kSignificantDigits - 1);
  fmpz_set_ui(scale, 10);
  fmpz_pow_ui(scale, scale, static_cast<ulong>(std::abs(power)));
  fmpz_one(fmpq_denref(out));
  if (power >= 0) {
    fmpz_mul(fmpq_numref(out), fmpq_numref(out), scale);
  } else {
    fmpz_set(fmpq_denref(out), scale);
  }
  fmpq_canonicalise(out);
  fmpz_clear(scale);
}

// When the positive enclosure `magnitude` reaches from one 18-digit decimal
// to the next and the exact magnitude (sqrt of `square`) is their midpoint:
// the rounded digits of that tie, reduced to the even neighbour.
std::optional<std::string> TieDigits(const arb_t magnitude, const fmpq_t square) {
  arf_t low, high;
  arf_init(low);
  arf_init(high);
  arb_get_lbound_arf(low, magnitude, arb_bits(magnitude) + 64);
  arb_get_ubound_arf(high, magnitude, arb_bits(magnitude) + 64);
  const LeadingDigits below = DigitsOf(low);
  const LeadingDigits above = DigitsOf(high);
  const bool positive = arf_sgn(low) > 0;
  arf_clear(low);
  arf_clear(high);
  if (!positive) return std::nullopt;

  fmpq_t a, b, step, tie;
  fmpq_init(a), fmpq_init(b), fmpq_init(step), fmpq_init(tie);
  SetRational(a, below);
  SetRational(b, above);
  LeadingDigits unit;  // one unit of the 18th digit of `below`
  unit.d[kSignificantDigits - 1] = 1;
  unit.exponent = below.exponent;
  SetRational(step, unit);
  fmpq_sub(tie, b, a);
  const bool adjacent = fmpq_equal(tie, step);
  fmpq_add(tie, a, b);
  fmpq_div_2exp(tie, tie, 1);
  fmpq_mul(tie, tie, tie);
  const bool onTie = adjacent && fmpq_equal(tie, square);
  fmpq_clear(a), fmpq_clear(b), fmpq_clear(step), fmpq_clear(tie);
  if (!onTie) return std::nullopt;
  const LeadingDigits& even = below.d[kSignificantDigits - 1] % 2 == 0 ? below : above;
  return ThousandthsDigits(even);
}

}  // namespace

std::optional<std::string> BallRendering(const arb_t x) {
  if (!arb_is_finite(x)) return std::nullopt;
  arf_t low, high;
  arf_init(low);
  arf_init(high);
  // Rounded outwards: the ends enclose the ball, so agreement still proves it.
  arb_get_lbound_arf(low, x, arb_bits(x) + 64);
  arb_get_ubound_arf(high, x, arb_bits(x) + 64);
  std::optional<std::string> key = KeyOf(low);
  if (KeyOf(high) != *key) key.reset();
  arf_clear(low);
  arf_clear(high);
  return key;
}

std::optional<Extended> ExtendedRenderingAs(const arb_t x, const std::string& key) {
  mpfr_t mid;
  mpfr_init2(mid, 64);
  arf_get_mpfr(mid, arb_midref(x), MPFR_RNDN);
  const Extended nearest = mpfr_get_ld(mid, MPFR_RNDN);
  mpfr_clear(mid);
  if (!std::isfinite(nearest)) return std::nullopt;
  // The exact value may lie just across a boundary from the nearest extended
  // value; a rendering cell is far wider than a few extended units.
  std::array<Extended, 5> candidates{nearest};
  for (int k = 1; k <= 2; ++k) {
    candidates[2 * k - 1] = std::nextafter(candidates[std::max(2 * k - 3, 0)], INFINITY);
    candidates[2 * k] = std::nextafter(candidates[2 * k - 2], -INFINITY);
  }
  for (const Extended v : candidates) {
    if (std::isfinite(v) && RenderingKey(v) == key) return v;
  }
  return std::nullopt;
}

ExactValue ExactRendering(int sign, const fmpq_t square) {
  arb_t magnitude;
  arb_init(magnitude);
  ExactValue result;
  for (slong precision = 128;; precision *= 2) {
    arb_set_fmpq(magnitude, square, precision);
    arb_sqrt(magnitude, magnitude, precision);
    std::optional<std::string> digits = BallRendering(magnitude);
    // Past a few hundred bits an undecided value is almost surely a tie.
    if (!digits && precision >= 512) digits = TieDigits(magnitude, square);
    if (!digits) continue;
    if (sign < 0) arb_neg(magnitude, magnitude);
    result.key = SignedKey(sign < 0, *digits);
    result.value = ExtendedRenderingAs(magnitude, result.key);
    break;
  }
  arb_clear(magnitude);
  return result;
}

}  // namespace qalt::exact
