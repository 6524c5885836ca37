// The number of factors: the generator against its published answers, the
// eigenvalues and MAP against a 40-digit direct computation and R's psych,
// parallel analysis against a long simulation of another generator, the same
// bytes at any thread count, and what each criterion says of a singular or
// indefinite matrix.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/factors/factor_count.h"
#include "stats/factors/kernel_form.h"
#include "stats/factors/normal_deviates.h"
#include "stats/factors/parallel_analysis.h"
#include "stats/factors/philox.h"
#include "tests/stats/factors_reference.h"

namespace qalt::testing {
namespace {

using factors::NormalQuantile;
using factors::NormalStream;
using factors::Philox4x32;
using factors::PortableLog;

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double largest = 0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
    largest = std::max(largest, std::fabs(a[k] - b[k]));
  return largest;
}

// FNV-1a over the values' bytes: a fingerprint of exact results.
std::uint64_t Fingerprint(const std::vector<double>& values) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const double v : values) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (const unsigned char b : bytes) h = (h ^ b) * 0x100000001b3u;
  }
  return h;
}

FactorCount Count(const TReal2DArray& r, std::optional<std::int64_t> n, int iterations = 50, int threads = 0,
                  std::uint64_t seed = 1) {
  FactorCountRequest request;
  request.cases = n;
  request.iterations = iterations;
  request.threads = threads;
  request.seed = seed;
  Outcome<FactorCount> count = CountFactors(r, request);
  EXPECT_TRUE(count.ok()) << (count.ok() ? "" : RefusalText(count.refusal()));
  return count.ok() ? count.value() : FactorCount{};
}

// Random123's known-answer vectors for Philox4x32-10: counter, key, result.
TEST(Philox, KnownAnswers) {
  struct Case {
    factors::PhiloxBlock counter;
    factors::PhiloxKey key;
    factors::PhiloxBlock expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       {0xffffffff, 0xffffffff},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       {0xa4093822, 0x299f31d0},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Philox4x32(c.counter, c.key), c.expected);
}

TEST(NormalDeviates, LogAndQuantileAgainstReferenceValues) {
  double worst = 0;
  for (double x = 1e-300; x < 1e300; x *= 1.37) {
    worst = std::max(worst, std::fabs(PortableLog(x) - std::log(x)) / std::fabs(std::log(x)));
  }
  for (double x = 0.5; x < 2; x += 1.0 / 4096) {
    if (x != 1) worst = std::max(worst, std::fabs(PortableLog(x) - std::log(x)) / std::fabs(std::log(x)));
  }
  EXPECT_LT(worst, 5e-16);
  EXPECT_EQ(PortableLog(1), 0);
  // Quantiles to 17 digits (mpmath: sqrt(2) erfinv(2u - 1)).
  struct Case {
    double u;
    double z;
  };
  const Case cases[] = {{0.5, 0},
                        {0.975, 1.9599639845400542},
                        {0.9, 1.2815515655446005},
                        {0.05, -1.6448536269514727},
                        {1e-10, -6.3613409024040562},
                        {1 - 0x1p-50, 7.956038125481531},
                        {0x1p-54, -8.2923610758135955}};
  for (const Case& c : cases)
    EXPECT_NEAR(NormalQuantile(c.u), c.z, 2e-15 * std::max(1.0, std::fabs(c.z))) << c.u;
}

// The first deviates of a stream as this build draws them on any processor
// (ctest runs this test a second time with the C library's AVX and FMA code
// paths turned off): a change of these bytes changes every simulated value.
TEST(NormalDeviates, SameBytesEverywhere) {
  std::vector<double> deviates(100001);
  NormalStream(1, 0).Fill(deviates.data(), static_cast<std::int64_t>(deviates.size()));
  double sum = 0;
  double squares = 0;
  for (const double z : deviates) {
    sum += z;
    squares += z * z;
  }
  const double n = static_cast<double>(deviates.size());
  EXPECT_NEAR(sum / n, 0, 4 / std::sqrt(n));
  EXPECT_NEAR(squares / n, 1, 4 * std::sqrt(2 / n));
  // Drawn in pieces of odd lengths, the same deviates.
  std::vector<double> pieces(deviates.size());
  NormalStream stream(1, 0);
  for (std::size_t done = 0; done < pieces.size();) {
    const std::size_t length = std::min<std::size_t>(1 + done % 7, pieces.size() - done);
    stream.Fill(pieces.data() + done, static_cast<std::int64_t>(length));
    done += length;
  }
  EXPECT_EQ(pieces, deviates);
  // The same bytes from the baseline loops and the AVX2 ones.
  for (const factors::KernelForm form : {factors::KernelForm::Baseline, factors::KernelForm::Avx2}) {
    if (!factors::KernelFormAvailable(form)) continue;
    factors::UseKernelForm(form);
    NormalStream(1, 0).Fill(pieces.data(), static_cast<std::int64_t>(pieces.size()));
    EXPECT_EQ(Fingerprint(pieces), 0xabff5202e7b34dc4u) << static_cast<int>(form);
  }
  factors::UseKernelForm(factors::KernelForm::Best);
  EXPECT_EQ(Fingerprint(deviates), 0xabff5202e7b34dc4u) << std::hex << Fingerprint(deviates);
}

struct ReferenceCase {
  const char* name;
  FactorsReference reference;
  int kaiser;
  int suggestedSquared;
  int suggestedFourth;
};

// Every m, the last included, within 1e-12 of the 40-digit values. (The
// revised MAP takes the three correlated factors for one.)
TEST(FactorCount, EigenvaluesAndMapAgainstDirectComputation) {
  const ReferenceCase cases[] = {{"Harman74", Harman74(), 5, 4, 3},
                                 {"three factors", ThreeFactors(), 3, 3, 1}};
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FactorsReference& ref = c.reference;
    const FactorCount count = Count(ref.r, 145);
    EXPECT_LT(LargestDifference(count.eigenvalues, ref.eigenvalues), 1e-12);
    EXPECT_EQ(count.kaiser, c.kaiser);
    ASSERT_TRUE(count.map.ok());
    const MapValues& map = *count.map.value;
    EXPECT_FALSE(map.rest);
    EXPECT_LT(LargestDifference(map.squared, ref.squared), 1e-12);
    EXPECT_LT(LargestDifference(map.fourth, ref.fourth), 1e-12);
    EXPECT_EQ(map.suggestedSquared, c.suggestedSquared);
    EXPECT_EQ(map.suggestedFourth, c.suggestedFourth);
    ASSERT_TRUE(count.parallel.ok());
    ASSERT_TRUE(count.parallel.value->observedFactors.ok());
    EXPECT_LT(LargestDifference(*count.parallel.value->observedFactors.value, ref.factors), 1e-12);
  }
}

// psych forms R - A A^T, which loses 4e-12 here at the last m.
TEST(FactorCount, MapAgainstPsych) {
  const FactorCount count = Count(Harman74().r, std::nullopt);
  ASSERT_TRUE(count.map.ok());
  const std::vector<double> psych = Harman74PsychMap();
  const std::vector<double> ours(count.map.value->squared.begin() + 1, count.map.value->squared.end());
  EXPECT_LT(LargestDifference(ours, psych), 1e-10);
  // fa.parallel's observed eigenvalues with SMC = TRUE: no cancellation there.
  const FactorCount withCases = Count(Harman74().r, 145, 1);
  EXPECT_LT(LargestDifference(*withCases.parallel.value->observedFactors.value, Harman74PsychFactors()),
            1e-12);
}

// The simulated means within four standard errors of long numpy runs of
// real data sets (Bartlett's decomposition with enough cases, the data
// themselves with fewer cases than variables); the percentiles above the
// means.
TEST(ParallelAnalysis, SimulatedMeansWithinMonteCarloError) {
  constexpr int kIterations = 4000;
  for (const SimulatedReference& ref : {LongSimulation(), Harman74Shape(), FewCases()}) {
    SCOPED_TRACE(std::to_string(ref.variables) + " variables, " + std::to_string(ref.cases) + " cases");
    TReal2DArray identity(ref.variables, std::vector<double>(ref.variables, 0));
    for (int i = 0; i < ref.variables; ++i) identity[i][i] = 1;
    const FactorCount count = Count(identity, ref.cases, kIterations);
    const ParallelValues& pa = *count.parallel.value;
    const auto within = [&](const std::vector<double>& mean, const std::vector<double>& refMean,
                            const std::vector<double>& refSd) {
      ASSERT_EQ(mean.size(), refMean.size());
      for (std::size_t k = 0; k < mean.size(); ++k) {
        const double error = refSd[k] * std::sqrt(1.0 / kIterations + 1.0 / ref.runs);
        // (With fewer cases than variables the last eigenvalues are zero, to rounding.)
        EXPECT_NEAR(mean[k], refMean[k], 4 * error + 1e-12) << k;
      }
    };
    within(pa.simulatedComponents.mean, ref.componentsMean, ref.componentsSd);
    if (ref.cases > ref.variables) {
      ASSERT_TRUE(pa.simulatedFactors.ok());
      within(pa.simulatedFactors.value->mean, ref.factorsMean, ref.factorsSd);
    } else {
      EXPECT_FALSE(pa.simulatedFactors.ok());
    }
    for (int k = 0; k < ref.variables; ++k) {
      EXPECT_GT(pa.simulatedComponents.p95[k], pa.simulatedComponents.mean[k]);
    }
    // The identity's eigenvalues are all 1: the first simulated one is above it.
    EXPECT_EQ(pa.suggestedComponents, 0);
  }
}

// The same bytes at one thread and at many; another seed, other values.
TEST(ParallelAnalysis, SameBytesAtAnyThreadCount) {
  const TReal2DArray r = ThreeFactors().r;
  const ParallelValues one = *Count(r, 60, 37, 1).parallel.value;
  const ParallelValues many = *Count(r, 60, 37, 8).parallel.value;
  EXPECT_EQ(one.simulatedComponents.mean, many.simulatedComponents.mean);
  EXPECT_EQ(one.simulatedComponents.p95, many.simulatedComponents.p95);
  EXPECT_EQ(one.simulatedFactors.value->mean, many.simulatedFactors.value->mean);
  EXPECT_EQ(one.simulatedFactors.value->p95, many.simulatedFactors.value->p95);
  EXPECT_EQ(Fingerprint(one.simulatedFactors.value->p95), 0xf1dc3b7a237f0678u)
      << std::hex << Fingerprint(one.simulatedFactors.value->p95);
  const ParallelValues other = *Count(r, 60, 37, 0, 2).parallel.value;
  EXPECT_NE(one.simulatedComponents.mean, other.simulatedComponents.mean);
  // The seed's high word counts as well.
  const ParallelValues high = *Count(r, 60, 37, 0, 1 + (std::uint64_t{1} << 32)).parallel.value;
  EXPECT_NE(one.simulatedComponents.mean, high.simulatedComponents.mean);
  EXPECT_EQ(one.suggestedComponents, 3);
  EXPECT_EQ(*one.suggestedFactors.value, 3);
}

// MAP's rows go to several threads from 256 variables on, and run in the
// processor's vector form: the same bytes at one thread and at many, from
// the baseline loops and from the AVX2 ones.
TEST(FactorCount, MapSameBytesAtAnyThreadCountAndForm) {
  constexpr int kOrder = 300;
  TReal2DArray r(kOrder, std::vector<double>(kOrder));
  for (int i = 0; i < kOrder; ++i) {
    for (int j = 0; j < kOrder; ++j)
      r[i][j] = i == j ? 1 : 0.2 + 0.3 * ((i % 7) == (j % 7)) + 0.001 * ((i + j) % 5);
  }
  const FactorCount one = Count(r, std::nullopt, 1, 1);
  const FactorCount many = Count(r, std::nullopt, 1, 8);
  ASSERT_TRUE(one.map.ok());
  EXPECT_EQ(one.map.value->squared, many.map.value->squared);
  EXPECT_EQ(one.map.value->fourth, many.map.value->fourth);
  EXPECT_EQ(one.map.value->squared.size(), static_cast<std::size_t>(kOrder));
  for (const factors::KernelForm form : {factors::KernelForm::Baseline, factors::KernelForm::Avx2}) {
    if (!factors::KernelFormAvailable(form)) continue;
    factors::UseKernelForm(form);
    const FactorCount other = Count(r, std::nullopt, 1, 4);
    EXPECT_EQ(one.map.value->squared, other.map.value->squared) << static_cast<int>(form);
    EXPECT_EQ(one.map.value->fourth, other.map.value->fourth) << static_cast<int>(form);
  }
  factors::UseKernelForm(factors::KernelForm::Best);
}

// The cross-products summed a block of rows at a time equal the plain sums
// over the whole data set drawn at once.
TEST(ParallelAnalysis, CrossProductsOfTheWholeDataSet) {
  constexpr int kVariables = 5;
  constexpr std::int64_t kCases = 203;  // blocks of 64 and a part
  const factors::CrossProducts c = factors::SimulatedCrossProducts(kCases, kVariables, 7, 3);
  std::vector<double> x(kCases * kVariables);
  NormalStream(7, 3).Fill(x.data(), static_cast<std::int64_t>(x.size()));
  for (int i = 0; i < kVariables; ++i) {
    double sum = 0;
    for (std::int64_t r = 0; r < kCases; ++r) sum += x[r * kVariables + i];
    EXPECT_EQ(c.sums[i], sum);
    for (int j = i; j < kVariables; ++j) {
      double product = 0;
      for (std::int64_t r = 0; r < kCases; ++r) product += x[r * kVariables + i] * x[r * kVariables + j];
      EXPECT_EQ(c.products[i * kVariables + j], product) << i << "," << j;
    }
  }
}

// Four items and their sum (rank 4), and a pairwise-deletion matrix with a
// negative eigenvalue.
TEST(FactorCount, SingularAndIndefiniteMatrices) {
  const TReal2DArray items = {{1, 0.6, 0.5, 0.3}, {0.6, 1, 0.4, 0.2}, {0.5, 0.4, 1, 0.1}, {0.3, 0.2, 0.1, 1}};
  TReal2DArray singular(5, std::vector<double>(5, 1));
  double total = 0;  // the variance of the sum
  for (const auto& row : items) {
    for (const double x : row) total += x;
  }
  for (int i = 0; i < 4; ++i) {
    double covariance = 0;  // of item i with the sum
    for (int j = 0; j < 4; ++j) {
      singular[i][j] = items[i][j];
      covariance += items[i][j];
    }
    singular[i][4] = singular[4][i] = covariance / std::sqrt(total);
  }
  const FactorCount s = Count(singular, 100, 20);
  EXPECT_EQ(s.eigenvalues.size(), 5u);
  ASSERT_TRUE(s.map.ok());
  EXPECT_EQ(s.map.value->squared.size(), 4u);
  ASSERT_TRUE(s.map.value->rest);
  EXPECT_EQ(s.map.value->rest->kind, FactorGapKind::Singular);
  EXPECT_EQ(s.map.value->rest->from, 4);
  EXPECT_NEAR(s.map.value->squared[3], 1, 1e-12);  // one component left: partial correlations of +-1
  ASSERT_TRUE(s.parallel.ok());
  EXPECT_FALSE(s.parallel.value->observedFactors.ok());
  EXPECT_EQ(s.parallel.value->observedFactors.gap->kind, FactorGapKind::Singular);
  EXPECT_EQ(s.parallel.value->suggestedFactors.gap->kind, FactorGapKind::Singular);
  EXPECT_TRUE(s.parallel.value->simulatedFactors.ok());

  const TReal2DArray indefinite = {{1, 0.9, 0.9}, {0.9, 1, 0.1}, {0.9, 0.1, 1}};
  const FactorCount i = Count(indefinite, 10, 20);
  EXPECT_LT(i.eigenvalues.back(), 0);
  ASSERT_FALSE(i.map.ok());
  EXPECT_EQ(i.map.gap->kind, FactorGapKind::NotSemidefinite);
  EXPECT_NE(FactorGapText(*i.map.gap).find("not positive semidefinite"), std::string::npos);
  EXPECT_EQ(i.parallel.value->observedFactors.gap->kind, FactorGapKind::NotSemidefinite);
  EXPECT_GE(i.parallel.value->suggestedComponents, 1);
}

TEST(FactorCount, WhatEachCriterionNeeds) {
  const TReal2DArray r = ThreeFactors().r;
  EXPECT_EQ(Count(r, std::nullopt).parallel.gap->kind, FactorGapKind::NoCases);
  EXPECT_EQ(Count(r, 1).parallel.gap->kind, FactorGapKind::TooFewCases);
  // n <= p: the simulated matrices are singular, their components still there.
  const ParallelValues few = *Count(r, 12, 10).parallel.value;
  EXPECT_EQ(few.simulatedFactors.gap->kind, FactorGapKind::TooFewCases);
  EXPECT_EQ(few.suggestedFactors.gap->kind, FactorGapKind::TooFewCases);
  EXPECT_EQ(few.simulatedComponents.mean.size(), 12u);
  // 2 K p doubles beyond the memory allowed: refused before any is drawn.
  FactorCountRequest huge;
  huge.cases = 100;
  huge.iterations = 100'000'000;
  const Outcome<FactorCount> tooMany = CountFactors({{1, 0.5}, {0.5, 1}}, huge);
  ASSERT_TRUE(tooMany.ok());
  EXPECT_EQ(tooMany.value().parallel.gap->kind, FactorGapKind::TooManyIterations);
  const FactorCount one = Count({{1}}, 50, 5);
  EXPECT_EQ(one.kaiser, 0);
  EXPECT_EQ(one.map.gap->kind, FactorGapKind::TooFewVariables);

  FactorCountRequest request;
  request.iterations = 0;
  EXPECT_EQ(CountFactors(r, request).refusal().kind, RefusalKind::InvalidArgument);
  EXPECT_EQ(CountFactors({{1, 0.5}, {0.5, 2}}, {}).refusal().kind, RefusalKind::DiagonalNotOne);
  CancelToken cancel;
  cancel.Cancel();
  request = {};
  request.cases = 100;
  request.cancel = &cancel;
  EXPECT_THROW(CountFactors(r, request), Cancelled);
}

}  // namespace
}  // namespace qalt::testing
