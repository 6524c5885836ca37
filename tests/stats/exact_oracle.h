#pragma once
// An exact oracle for small matrices: rational cofactors by expansion along
// the first row (GMP rationals, every double taken exactly) and the report's
// rendering of sign * sqrt(square) decided by exact comparisons with the
// rounding boundaries. Independent of the exact engine's arithmetic.

#include <gmpxx.h>

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "stats/sweep_order.h"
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

// What the exact computation gives: the printed values in sweep order, and
// the failure ("Invalid floating point operation", "Floating point division
// by zero") at the pair where it arises, or the printed KMO value.
struct ExactOutcome {
  std::vector<std::string> cells;
  std::vector<mpq_class> squares;  // p^2 of each printed value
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
    squares += square;
    sumR += m[pair.i][pair.j] * m[pair.i][pair.j];
  }
  const mpq_class sumAll = sumR + squares;
  if (sumAll == 0) {
    outcome.failure = "Invalid floating point operation";
  } else {
    const mpq_class kmo = sumR / sumAll;
    outcome.kmo = RenderExact(1, kmo * kmo);
  }
  return outcome;
}

}  // namespace qalt::testing
