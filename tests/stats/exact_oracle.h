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
#include "tests/stats/sweep_fixtures.h"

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
  mpz_class ten = 1;
  for (int k = 0; k < (power < 0 ? -power : power); ++k) ten *= 10;
  return power >= 0 ? mpq_class(ten) : mpq_class(1, ten);
}

// sign * sqrt(square) as the report prints it with a full stop and no
// padding. The value renders as k + 1 thousandths rather than k exactly when
// its 18-digit reduction reaches b = (k + 1/2) / 1000, that is from
// b - 5 * 10^(e - 18) on (e the decade of b), the tie included: of the two
// 18-digit neighbours of that point, b is the even one.
inline std::string RenderExact(int sign, const mpq_class& square) {
  long k = 0;
  while (mpq_class((k + 1) * (k + 1), 1000000) <= square) ++k;  // k = floor(1000 |v|), small values
  const mpq_class b(2 * k + 1, 2000);
  int e = 0;
  while (PowerOfTen(e + 1) <= b) ++e;
  while (PowerOfTen(e) > b) --e;
  const mpq_class tie = b - 5 * PowerOfTen(e - 18);
  const long thousandths = square >= tie * tie ? k + 1 : k;
  std::string digits = std::to_string(thousandths);
  digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
  digits.insert(digits.size() - 3, ".");
  return (sign < 0 && thousandths != 0 ? "-" : "") + digits;
}

// What the exact computation gives: the printed values in sweep order, and
// the failure ("Invalid floating point operation", "Floating point division
// by zero") at the pair where it arises, or the printed KMO value.
struct ExactOutcome {
  std::vector<std::string> cells;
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
