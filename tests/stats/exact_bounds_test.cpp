// The certificates of the printed values: each error bound covers the
// distance to the exact result (exact rationals for small matrices, the
// exact engine's values for larger ones), and a value is certain only where
// it renders as the exact result does and the bound keeps clear of every
// rounding boundary.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/number_format.h"
#include "stats/certify/exact_bounds.h"
#include "stats/certify/value_enclosures.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/sweep/sweep_record.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/exact_oracle.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt {
namespace {

using testing::StoreOf;

// x exactly, as a rational: a 64-bit significand times a power of two.
mpq_class RationalOf(long double x) {
  int exponent = 0;
  const long double fraction = std::frexp(x, &exponent);
  mpq_class q(mpz_class(std::to_string(static_cast<long long>(std::ldexp(fraction, 62)))));
  const int shift = exponent - 62;
  if (shift >= 0) {
    mpz_class scale = 1;
    mpz_mul_2exp(scale.get_mpz_t(), scale.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    return q * scale;
  }
  mpz_class scale = 1;
  mpz_mul_2exp(scale.get_mpz_t(), scale.get_mpz_t(), static_cast<mp_bitcnt_t>(-shift));
  return q / scale;
}

// Whether sign * sqrt(square) lies in [low, high].
bool Within(int sign, const mpq_class& square, const mpq_class& low, const mpq_class& high) {
  if (sign < 0) return Within(1, square, -high, -low);
  const bool aboveLow = low <= 0 || low * low <= square;
  const bool belowHigh = high >= 0 && high * high >= square;
  return aboveLow && belowHigh;
}

// The exact p of every pair (sign and square) and the exact KMO, by
// rational cofactors; nothing past the first undefined p.
struct ExactValues {
  std::vector<int> signs;
  std::vector<mpq_class> squares;
  std::optional<mpq_class> kmo;
};

ExactValues ExactOf(const TReal2DArray& matrix) {
  const testing::RationalMatrix m = testing::Rational(matrix);
  ExactValues exact;
  mpq_class sumR = 0, squares = 0;
  for (const SweepPair pair : PairsInSweepOrder(static_cast<int>(m.size()))) {
    const mpq_class t = -testing::RationalCofactor(m, pair.i, pair.j);
    const mpq_class product =
        testing::RationalCofactor(m, pair.i, pair.i) * testing::RationalCofactor(m, pair.j, pair.j);
    if (product <= 0) return exact;
    exact.signs.push_back(sgn(t));
    exact.squares.push_back(t * t / product);
    squares += exact.squares.back();
    sumR += m[pair.i][pair.j] * m[pair.i][pair.j];
  }
  if (sumR + squares != 0) exact.kmo = sumR / (sumR + squares);
  return exact;
}

// Covers both the value and the double written for it.
void ExpectCovers(Extended value, const ValueCertificate& c, int sign, const mpq_class& square,
                  const std::string& what) {
  ASSERT_TRUE(c.errorBound) << what;
  const mpq_class bound = RationalOf(*c.errorBound);
  for (const Extended v : {value, static_cast<Extended>(static_cast<double>(value))}) {
    const mpq_class q = RationalOf(v);
    EXPECT_TRUE(Within(sign, square, q - bound, q + bound)) << what << " bound " << *c.errorBound;
  }
}

// Certain exactly where the rendering is the exact one and the bound keeps
// clear of every boundary.
void ExpectCertainWhereItIs(Extended value, const ValueCertificate& c, const std::string& exactText,
                            const std::string& what) {
  const std::string printed = FormatFixed3(value, 0, ".");
  if (c.certain) {
    EXPECT_EQ(printed, exactText) << what;
  }
  if (!c.certain && printed == exactText && c.errorBound) {
    const Extended b = *c.errorBound;
    EXPECT_NE(FormatFixed3(value - b, 0, "."), FormatFixed3(value + b, 0, ".")) << what << " bound " << b;
  }
}

struct SmallCase {
  std::string name;
  TReal2DArray matrix;
};

std::vector<SmallCase> SmallCases() {
  std::vector<SmallCase> cases = {
      {"worked example", {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}}},
      {"on a rounding boundary", testing::PartialNear(0.2345, 0.3, 0.4)},
      {"next to a boundary", testing::PartialNear(0.6785000000000001, -0.2, 0.5)},
      {"indefinite", {{1, -0.6, -0.6}, {-0.6, 1, -0.6}, {-0.6, -0.6, 1}}},
  };
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    cases.push_back({testing::Label("random", 5, seed), testing::RandomCorrelationMatrix(5, seed)});
    for (const double condition : {1e6, 1e10, 1e13}) {
      cases.push_back({testing::Label("conditioned", 6, seed) + " condition " + std::to_string(condition),
                       testing::Conditioned(6, condition, seed)});
    }
  }
  return cases;
}

TEST(ExactBounds, CoverTheExactRationalResults) {
  int uncertain = 0;
  for (const SmallCase& c : SmallCases()) {
    const MatrixStore store = StoreOf(c.matrix);
    const ExactValues exact = ExactOf(c.matrix);
    for (const Engine engine : {Engine::Fast, Engine::Reference}) {
      const SweepRecord record = RecordSweep(store, engine);
      const ResultCertificates certificates = CertifyResults(store, record, engine);
      ASSERT_EQ(certificates.pairs.size(), record.pairs.size()) << c.name;
      for (std::size_t k = 0; k < record.pairs.size() && k < exact.squares.size(); ++k) {
        const std::string what = c.name + " pair " + std::to_string(k);
        const ValueCertificate& certificate = certificates.pairs[k];
        if (!certificate.errorBound) {
          EXPECT_FALSE(certificate.certain) << what;
          continue;
        }
        ExpectCovers(record.pairs[k].p, certificate, exact.signs[k], exact.squares[k], what);
        ExpectCertainWhereItIs(record.pairs[k].p, certificate,
                               testing::RenderExact(exact.signs[k], exact.squares[k]), what);
        uncertain += certificate.certain ? 0 : 1;
      }
      if (record.kmo && exact.kmo && certificates.kmo.errorBound) {
        const mpq_class square = *exact.kmo * *exact.kmo;
        ExpectCovers(*record.kmo, certificates.kmo, 1, square, c.name + " KMO");
        ExpectCertainWhereItIs(*record.kmo, certificates.kmo, testing::RenderExact(1, square),
                               c.name + " KMO");
      }
    }
  }
  // The boundary case and the worst conditioned matrices leave some values uncertain.
  EXPECT_GT(uncertain, 0);
}

TEST(ExactBounds, AValueOnABoundaryIsUncertainButTheExactEnginesIsCertain) {
  const MatrixStore store = StoreOf(testing::PartialNear(0.2345, 0.3, 0.4));
  const SweepRecord fast = RecordSweep(store, Engine::Fast);
  const ResultCertificates certificates = CertifyResults(store, fast, Engine::Fast);
  ASSERT_EQ(certificates.pairs.size(), 3u);
  EXPECT_TRUE(certificates.pairs[0].certain);
  EXPECT_FALSE(certificates.pairs[2].certain);  // p(2, 1), within rounding of 0.2345
  ASSERT_TRUE(certificates.pairs[2].errorBound);
  EXPECT_LT(*certificates.pairs[2].errorBound, 1e-12);

  const SweepRecord exact = RecordSweep(store, Engine::Exact);
  const ResultCertificates exactCertificates = CertifyResults(store, exact, Engine::Exact);
  for (const ValueCertificate& c : exactCertificates.pairs) EXPECT_TRUE(c.certain);
  EXPECT_TRUE(exactCertificates.kmo.certain);
}

// Larger matrices against the exact engine's values, which render as the
// exact results and lie within their enclosures.
TEST(ExactBounds, AgreeWithTheExactEngine) {
  for (const std::uint64_t seed : {4u, 5u}) {
    for (const double condition : {1e3, 1e12}) {
      const MatrixStore store = StoreOf(testing::Conditioned(24, condition, seed));
      const SweepRecord fast = RecordSweep(store, Engine::Fast);
      const SweepRecord exact = RecordSweep(store, Engine::Exact);
      ASSERT_FALSE(fast.failure);
      ASSERT_EQ(fast.pairs.size(), exact.pairs.size());
      const ResultCertificates certificates = CertifyResults(store, fast, Engine::Fast);
      int certain = 0;
      for (std::size_t k = 0; k < fast.pairs.size(); ++k) {
        const ValueCertificate& c = certificates.pairs[k];
        const std::string what = testing::Label("conditioned", 24, seed) + " pair " + std::to_string(k);
        if (c.errorBound) {
          const long double distance = std::fabs(fast.pairs[k].p - exact.pairs[k].p);
          EXPECT_LE(distance, *c.errorBound * (1 + 1e-9) + 1e-18L) << what;
        }
        if (c.certain) {
          ++certain;
          EXPECT_EQ(FormatFixed3(fast.pairs[k].p, 0, "."), FormatFixed3(exact.pairs[k].p, 0, ".")) << what;
        }
      }
      if (condition < 1e6) {
        EXPECT_EQ(certain, static_cast<int>(fast.pairs.size()));
      }
    }
  }
}

// X^ moved by all but two of `widening` times its bound, the diagonal
// towards zero and the rest by turns up and down, with the bound widened to
// match (one share more for the rounding of the move): the true error then
// nearly reaches the bound, so that an enclosure too narrow by a fraction
// misses exact results.
void MoveToTheBound(fast::Inverse& inverse, fast::InverseBound& bound, double widening) {
  const int n = inverse.n;
  for (int c = 0; c < n; ++c) {
    for (int k = 0; k < n; ++k) {
      double& x = inverse.x[static_cast<std::size_t>(c) * n + k];
      const double direction = k == c ? (x > 0 ? -1 : 1) : ((k * 7 + c * 3) % 2 == 0 ? 1 : -1);
      x += direction * (widening - 2) * bound.Entry(k, c);
    }
  }
  for (double& r : bound.colResidual) r *= widening;
}

// The enclosures in double of the exact engine's first stage cover the exact
// results, with X^ as computed and moved almost to its bound (where the
// diagonal's share of the radius counts); they stay within a third more than
// the extended enclosure's half-width, and so does their KMO enclosure.
TEST(ExactBounds, EnclosuresInDoubleCoverTheExactResults) {
  int applied = 0;
  for (const SmallCase& c : SmallCases()) {
    const MatrixStore store = StoreOf(c.matrix);
    const int n = store.MatrixOrder;
    const ExactValues exact = ExactOf(c.matrix);
    std::optional<fast::Inverse> inverse = fast::FactoriseByLu(store.CorrMatrix, n);
    if (!inverse || !fast::Invert(*inverse)) continue;
    const std::optional<fast::InverseBound> bound = fast::BoundInverse(*inverse);
    if (!bound) continue;
    for (const double widening : {1.0, 1e6, 1e11}) {
      fast::Inverse moved = *inverse;
      fast::InverseBound wide = *bound;
      if (widening > 1) MoveToTheBound(moved, wide, widening);
      const exact::InverseDiagonal diagonal(moved, wide);
      std::vector<double> estimate(n), radius(n), r(n);
      exact::KmoEnclosure byRows;
      bool allEnclosed = true;
      std::size_t k = 0;
      for (int i = 1; i < n; ++i) {
        exact::EncloseRowInDouble(moved, wide, diagonal, i, estimate.data(), radius.data());
        for (int j = 0; j < i; ++j) r[j] = store.CorrMatrix[i][j];
        byRows.AddRow(r.data(), estimate.data(), radius.data(), i);
        for (int j = 0; j < i; ++j, ++k) {
          const std::string what =
              c.name + " widened " + std::to_string(widening) + " pair " + std::to_string(k);
          const ValueEnclosure e = exact::EncloseFromInverse(moved, wide, i, j);
          allEnclosed = allEnclosed && e.kind == EnclosureKind::Enclosed;
          if (std::isnan(radius[j])) {
            byRows.Add(r[j], e);
            continue;
          }
          ++applied;
          ASSERT_LT(k, exact.squares.size()) << what;
          ValueCertificate certificate;
          certificate.errorBound = radius[j];
          ExpectCovers(estimate[j], certificate, exact.signs[k], exact.squares[k], what);
          ASSERT_EQ(e.kind, EnclosureKind::Enclosed) << what;
          EXPECT_LE(radius[j], (e.value.high - e.value.low) / 2 * 1.34L + std::fabs(estimate[j]) * 0x1p-50L)
              << what;
        }
      }
      if (!allEnclosed || !exact.kmo) continue;
      const ValueEnclosure kmo = byRows.Result();
      ASSERT_EQ(kmo.kind, EnclosureKind::Enclosed) << c.name;
      EXPECT_TRUE(RationalOf(kmo.value.low) <= *exact.kmo && *exact.kmo <= RationalOf(kmo.value.high))
          << c.name;
    }
  }
  EXPECT_GT(applied, 100);
}

// Each pair's certificate is its own: those of a large record, computed in
// ranges on several threads, are those of its parts computed alone.
TEST(ExactBounds, CertificatesInRangesAreThoseOfEachPartAlone) {
  const MatrixStore store = StoreOf(testing::Conditioned(140, 1e10, 6));
  const SweepRecord record = RecordSweep(store, Engine::Fast);
  ASSERT_FALSE(record.failure);
  const std::optional<ExactEnclosures> enclosures = EncloseExactResults(store);
  ASSERT_TRUE(enclosures);
  const ResultCertificates whole = CertifyResults(store, record, Engine::Fast, enclosures);
  ASSERT_EQ(whole.pairs.size(), record.pairs.size());
  int uncertain = 0;
  for (std::size_t begin = 0; begin < record.pairs.size(); begin += 1000) {
    const std::size_t end = std::min(begin + 1000, record.pairs.size());
    SweepRecord part = record;
    part.pairs.assign(record.pairs.begin() + begin, record.pairs.begin() + end);
    part.kmo.reset();
    ExactEnclosures partEnclosures = *enclosures;
    partEnclosures.pairs.assign(enclosures->pairs.begin() + begin, enclosures->pairs.begin() + end);
    const ResultCertificates alone = CertifyResults(store, part, Engine::Fast, partEnclosures);
    for (std::size_t k = begin; k < end; ++k) {
      const ValueCertificate& a = alone.pairs[k - begin];
      EXPECT_EQ(whole.pairs[k].errorBound, a.errorBound) << "pair " << k;
      EXPECT_EQ(whole.pairs[k].certain, a.certain) << "pair " << k;
      uncertain += a.certain ? 0 : 1;
    }
  }
  EXPECT_GT(uncertain, 0);  // both outcomes are compared
}

// Above 256 variables the exact engine certifies every value it hands over,
// whichever engine was asked for: each is certain, as in the text report,
// even where the bound reaches across a rounding boundary; and the KMO
// value, which the bound from the factors alone would leave uncertain.
TEST(ExactBounds, AboveTheMatrixFilesOrdersEveryValueHandedOverIsCertain) {
  const MatrixStore store = StoreOf(testing::Conditioned(300, 1e7, 7));
  for (const Engine engine : {Engine::Fast, Engine::Reference}) {
    const SweepRecord record = RecordSweep(store, engine);
    ASSERT_FALSE(record.failure);
    const ResultCertificates certificates = CertifyResults(store, record, engine);
    ASSERT_EQ(certificates.pairs.size(), record.pairs.size());
    // Where the exact engine settled the nearest double, the certificate is
    // that double's half gap; elsewhere its bound may reach across a rounding
    // boundary that the refinement decided.
    int acrossABoundary = 0, nearest = 0;
    for (std::size_t k = 0; k < record.pairs.size(); ++k) {
      const ValueCertificate& c = certificates.pairs[k];
      EXPECT_TRUE(c.certain) << "pair " << k;
      const Extended p = record.pairs[k].p, reach = c.errorBound ? *c.errorBound : 1.0;
      if (FormatFixed3(p - reach, 6, ".") != FormatFixed3(p + reach, 6, ".")) ++acrossABoundary;
      if (HasNearestDouble(record, k)) {
        ++nearest;
        const double q = record.nearest[k];
        ASSERT_TRUE(c.errorBound) << "pair " << k;
        EXPECT_LE(*c.errorBound, std::fabs(std::nextafter(q, 2 * q) - q)) << "pair " << k;
      }
    }
    EXPECT_GT(acrossABoundary + nearest, 0);
    // The quotient of the values' sums, against the inverse's observed residual.
    ASSERT_TRUE(record.kmo);
    EXPECT_TRUE(certificates.kmo.certain);
  }
}

// Entries too small for the bound's arithmetic leave no enclosure; each
// value is still certain where it renders as the exact result, and no bound
// is claimed for it.
TEST(ExactBounds, SubnormalEntriesLeaveValuesCertainButUnbounded) {
  const struct {
    const char* name;
    TReal2DArray m;
  } cases[] = {
      {"two variables, 5e-324 between them (p 0.000, KMO 0.5)", {{1, 5e-324}, {5e-324, 1}}},
      {"a subnormal beside ordinary correlations", {{1, 0.5, 5e-324}, {0.5, 1, 0.25}, {5e-324, 0.25, 1}}},
      {"the smallest normal double's half", {{1, 0x1p-1023, 0.3}, {0x1p-1023, 1, -0.2}, {0.3, -0.2, 1}}},
  };
  for (const auto& c : cases) {
    const MatrixStore store = StoreOf(c.m);
    const SweepRecord record = RecordSweep(store, Engine::Fast);
    ASSERT_FALSE(record.failure) << c.name;
    const ResultCertificates certificates = CertifyResults(store, record, Engine::Fast);
    for (const ValueCertificate& pair : certificates.pairs) {
      EXPECT_TRUE(pair.certain) << c.name;
      EXPECT_FALSE(pair.errorBound) << c.name;
    }
    EXPECT_TRUE(certificates.kmo.certain) << c.name;
  }
}

TEST(ExactBounds, NoBoundWithoutAnInverse) {
  // Items and their sum: singular in binary, yet the cofactor method prints a value for every pair.
  const TReal2DArray itemsAndSum = {
      {1, 0, 0, 0, 0.5}, {0, 1, 0, 0, 0.5}, {0, 0, 1, 0, 0.5}, {0, 0, 0, 1, 0.5}, {0.5, 0.5, 0.5, 0.5, 1}};
  const MatrixStore store = StoreOf(itemsAndSum);
  const SweepRecord record = RecordSweep(store);
  ASSERT_FALSE(record.failure);
  EXPECT_FALSE(EncloseExactResults(store));
  const ResultCertificates certificates = CertifyResults(store, record, kDefaultEngine);
  for (const ValueCertificate& c : certificates.pairs) {
    EXPECT_FALSE(c.errorBound);
    EXPECT_FALSE(c.certain);
  }
  EXPECT_FALSE(certificates.kmo.errorBound);
  EXPECT_FALSE(certificates.kmo.certain);
}

}  // namespace
}  // namespace qalt
