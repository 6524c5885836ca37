// The rules the window and qalt-report share through the analysis session:
// which number of cases Bartlett's test uses and when one is refused, and
// what a product computes.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/session.h"
#include "stats/factorability.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::analysis {
namespace {

using testing::StoreOf;

const TReal2DArray kExample = {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}};

MatrixStore RawData(std::int64_t cases) {
  MatrixStore store = StoreOf(kExample);
  store.CaseCount = cases;
  store.CasesRead = cases;
  store.Missing = MissingCases::Listwise;
  return store;
}

std::string RefusalOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

TEST(SessionCases, RawDataRefuseAnotherNumberInTheFrontEndsWords) {
  struct Case {
    const char* name;
    std::string expected;
  };
  for (const Case& c : {Case{"--n", "--n 500 does not agree with the 296 cases of the data"},
                        Case{"The number of cases",
                             "The number of cases 500 does not agree with the 296 cases of the data"}}) {
    Choices choices;
    choices.cases = 500;
    choices.casesName = c.name;
    EXPECT_EQ(RefusalOf([&] { Session(RawData(296), choices); }), c.expected);
  }
  Choices agreeing;
  agreeing.cases = 296;
  EXPECT_EQ(Session(RawData(296), agreeing).Cases(), std::optional<std::int64_t>(296));
}

TEST(SessionCases, TypedNumberDecidesBartlettUnlessTheDataContradictIt) {
  Session matrix(StoreOf(kExample), Choices{});
  matrix.Sweep();
  EXPECT_FALSE(matrix.Checks(false).bartlett);
  matrix.SetCases(50);
  ASSERT_TRUE(matrix.Checks(false).bartlett);
  EXPECT_EQ(matrix.Checks(false).bartlett->value().chi2, BartlettSphericity(kExample, 50).value().chi2);
  EXPECT_EQ(matrix.Record().cases, std::optional<std::int64_t>(50));

  Session data(RawData(296), Choices{});
  data.Sweep();
  EXPECT_EQ(data.Checks(false).bartlett->value().n, 296);
  EXPECT_FALSE(RefusalOf([&] { data.SetCases(500); }).empty());
  EXPECT_EQ(data.Cases(), std::optional<std::int64_t>(296));  // kept
  data.SetCases(std::nullopt);
  EXPECT_FALSE(data.Checks(false).bartlett);
}

TEST(SessionProducts, SoundReportKeepsOnlyTheOutcomeAndNeedsNoCertificates) {
  Choices report;
  Session sound(StoreOf(kExample), report);
  sound.Sweep();
  EXPECT_TRUE(sound.Record().allPairsDone);
  EXPECT_TRUE(sound.Record().pairs.empty());
  EXPECT_FALSE(sound.NeedsCertificates());
  EXPECT_TRUE(sound.Warnings().empty());

  report.keepValues = true;  // a heat map beside it
  Session kept(StoreOf(kExample), report);
  kept.Sweep();
  EXPECT_EQ(kept.Record().pairs.size(), 3u);

  Choices json;
  json.product = Product::Json;
  Session certified(StoreOf(kExample), json);
  certified.Sweep();
  EXPECT_TRUE(certified.NeedsCertificates());
  ASSERT_TRUE(certified.Certificates());
  EXPECT_EQ(certified.Certificates()->pairs.size(), 3u);
}

TEST(SessionProducts, FailureIsExplainedOnce) {
  Choices summary;
  summary.product = Product::Summary;
  Session identity(StoreOf({{1, 0}, {0, 1}}), summary);
  identity.Sweep();
  ASSERT_TRUE(identity.Failure());
  EXPECT_TRUE(identity.Warnings().empty());
  // Singular: the sweep stops at a pair, and the explanation names the variables.
  Choices json;
  json.product = Product::Json;
  Session singular(StoreOf({{1, 1, 0.5}, {1, 1, 0.5}, {0.5, 0.5, 1}}), json);
  singular.Sweep();
  ASSERT_TRUE(singular.Failure());
  EXPECT_FALSE(singular.Failure()->cause().empty());
  EXPECT_FALSE(singular.Explanation().variables.empty());
}

}  // namespace
}  // namespace qalt::analysis
