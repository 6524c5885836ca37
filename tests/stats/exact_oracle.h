#pragma once
// An exact oracle for small matrices: rational cofactors by expansion along
// the first row (GMP rationals, every double taken exactly) and the report's
// rendering of sign * sqrt(square) decided by exact comparisons with the
// rounding boundaries. Independent of the exact engine's arithmetic.

#include <gmpxx.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "stats/support/sweep_order.h"
#include "tests/stats/matrix_minor.h"

namespace qalt::testing {

using RationalMatrix = std::vector<std::vector<mpq_class>>;

inline RationalMatrix Rational(const TReal2DArray& m) {
  RationalMatrix q;
  for (const auto& row : m) {
    auto& out = q.emplace_back();
    for (const double x : row) out.emplace_back(x);  // exact: a double is a dyadic rational
  }
  return q;
}

inline mpq_class RationalDeterminant(const RationalMatrix& m) {
  if (m.empty()) return 1;
  mpq_class det = 0;
  for (int c = 0; c < static_cast<int>(m.size()); ++c) {
    const mpq_class term = m[0][c] * RationalDeterminant(MinorOf(m, 0, c));
    det += c % 2 == 0 ? term : mpq_class(-term);
  }
  return det;
}

inline mpq_class RationalCofactor(const RationalMatrix& m, int a, int b) {
  const mpq_class det = RationalDeterminant(MinorOf(m, a, b));
  return (a + b) % 2 == 0 ? det : mpq_class(-det);
}

// 10^power as a rational.
inline mpq_class PowerOfTen(int power) {
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(power < 0 ? -power : power));
  return power >= 0 ? mpq_class(ten) : mpq_class(1, ten);
}

// e with 10^e <= sqrt(square) < 10^(e + 1), for square > 0: first guessed
// from the digits of its numerator and denominator.
inline int Decade(const mpq_class& square) {
  const long digits = static_cast<long>(mpz_sizeinbase(square.get_num_mpz_t(), 10)) -
                      static_cast<long>(mpz_sizeinbase(square.get_den_mpz_t(), 10));
  int e = static_cast<int>(digits / 2);
  while (PowerOfTen(2 * e) > square) --e;
  while (PowerOfTen(2 * e + 2) <= square) ++e;
  return e;
}

// The integer nearest to sqrt(x), x >= 0, the even one of two equally near.
inline mpz_class NearestRoot(const mpq_class& x) {
  mpz_class root = sqrt(mpz_class(x.get_num() / x.get_den()));  // floor(sqrt(x)) = floor(sqrt(floor(x)))
  const mpq_class half(2 * root + 1, 2);
  const int side = cmp(x, half * half);
  if (side > 0 || (side == 0 && root % 2 != 0)) ++root;
  return root;
}

// sign * sqrt(square) as the report prints it with a full stop and no
// padding: reduced to the nearest 18-digit decimal (of two equally near,
// the one with an even 18th digit), then rounded half away from zero to
// three decimals, no sign on a zero result; from 10^18 on in exponent form.
inline std::string RenderExact(int sign, const mpq_class& square) {
  if (square == 0) return "0.000";
  constexpr int kDigits = 18;
  int e = Decade(square);
  mpz_class leading = NearestRoot(square * PowerOfTen(2 * (kDigits - 1 - e)));
  if (leading == PowerOfTen(kDigits).get_num()) {  // rounded up into the next decade
    leading /= 10;
    ++e;
  }
  const std::string minus = sign < 0 ? "-" : "";
  if (e >= kDigits) {
    std::string digits = leading.get_str();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const std::string fraction = digits.size() > 1 ? "." + digits.substr(1) : "";
    return minus + digits.substr(0, 1) + fraction + "E" + std::to_string(e);
  }
  // The 18-digit decimal is leading * 10^(e - 17); in thousandths that is
  // leading * 10^(e - 14).
  mpz_class thousandths;
  if (e >= kDigits - 4) {
    thousandths = leading * PowerOfTen(e - (kDigits - 4)).get_num();
  } else {
    const mpz_class unit = PowerOfTen(kDigits - 4 - e).get_num();
    thousandths = (2 * leading + unit) / (2 * unit);
  }
  std::string digits = thousandths.get_str();
  digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
  digits.insert(digits.size() - 3, ".");
  return (thousandths != 0 ? minus : "") + digits;
}

// The double nearest the rational x > 0 (normal range), the even one of two
// equally near: the integer nearest x 2^(52 - e), 2^e <= x < 2^(e + 1), ties
// to even, scaled back.
inline double NearestDouble(const mpq_class& x) {
  long e = static_cast<long>(mpz_sizeinbase(x.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(x.get_den_mpz_t(), 2));
  const auto power = [](long k) {
    mpz_class two = 1;
    mpz_mul_2exp(two.get_mpz_t(), two.get_mpz_t(), static_cast<mp_bitcnt_t>(k < 0 ? -k : k));
    return k >= 0 ? mpq_class(two) : mpq_class(1, two);
  };
  while (power(e) > x) --e;
  while (power(e + 1) <= x) ++e;
  const mpq_class scaled = x * power(52 - e);
  mpz_class whole = scaled.get_num() / scaled.get_den();
  const int side = cmp(scaled - whole, mpq_class(1, 2));
  if (side > 0 || (side == 0 && whole % 2 != 0)) ++whole;
  return std::ldexp(whole.get_d(), static_cast<int>(e - 52));  // whole <= 2^53: exact
}

// The double nearest sign * sqrt(square), square > 0, ties to even: the
// integer nearest sqrt(square) 2^(52 - e), from NearestRoot.
inline double NearestDoubleOfRoot(int sign, const mpq_class& square) {
  const double guess = std::sqrt(square.get_d());
  int e = 0;
  std::frexp(guess, &e);
  e -= 1;  // 2^e <= guess < 2^(e + 1), up to the guess's own rounding
  const auto scaledRoot = [&](int k) {
    mpq_class scale = 1;
    mpz_mul_2exp(scale.get_num_mpz_t(), scale.get_num_mpz_t(),
                 static_cast<mp_bitcnt_t>(2 * (k < 0 ? -k : k)));
    if (k < 0) scale = 1 / scale;
    return NearestRoot(square * scale);
  };
  mpz_class root = scaledRoot(52 - e);
  const mpz_class top = mpz_class(1) << 53, bottom = mpz_class(1) << 52;
  if (root >= top) root = scaledRoot(52 - ++e);
  if (root < bottom) root = scaledRoot(52 - --e);
  const double magnitude = std::ldexp(root.get_d(), -(52 - e));
  return sign < 0 ? -magnitude : magnitude;
}

// What the exact computation gives: the printed values in sweep order, and
// the failure ("Invalid floating point operation", "Floating point division
// by zero") at the pair where it arises, or the printed KMO value.
struct ExactOutcome {
  std::vector<std::string> cells;
  std::vector<mpq_class> squares;  // p^2 of each printed value
  std::vector<int> signs;          // the sign of each printed value's p
  std::optional<mpq_class> kmoValue;
  std::optional<std::string> failure;
  std::optional<SweepPair> failedPair;
  std::optional<std::string> kmo;
};

inline ExactOutcome ExactResults(const TReal2DArray& matrix) {
  const RationalMatrix m = Rational(matrix);
  ExactOutcome outcome;
  mpq_class sumR = 0, squares = 0;
  for (const SweepPair pair : PairsInSweepOrder(static_cast<int>(m.size()))) {
    const mpq_class t = -RationalCofactor(m, pair.i, pair.j);
    const mpq_class product = RationalCofactor(m, pair.i, pair.i) * RationalCofactor(m, pair.j, pair.j);
    if (product <= 0) {
      const bool division = product == 0 && t != 0;
      outcome.failure = division ? "Floating point division by zero" : "Invalid floating point operation";
      outcome.failedPair = pair;
      return outcome;
    }
    const mpq_class square = t * t / product;
    outcome.cells.push_back(RenderExact(sgn(t), square));
    outcome.squares.push_back(square);
    outcome.signs.push_back(sgn(t));
    squares += square;
    sumR += m[pair.i][pair.j] * m[pair.i][pair.j];
  }
  const mpq_class sumAll = sumR + squares;
  if (sumAll == 0) {
    outcome.failure = "Invalid floating point operation";
  } else {
    const mpq_class kmo = sumR / sumAll;
    outcome.kmoValue = kmo;
    outcome.kmo = RenderExact(1, kmo * kmo);
  }
  return outcome;
}

}  // namespace qalt::testing
