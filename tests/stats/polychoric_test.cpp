// Polychoric and tetrachoric correlations against values computed at 40
// digits (data/make_polychoric_reference.py), and the rules around them:
// boundary estimates, refusals, listwise and pairwise cases, continuity,
// threads.
#include "stats/polychoric/polychoric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "stats/polychoric/bivariate_normal.h"

namespace qalt {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReferenceCase {
  std::string name;
  std::size_t rows = 0, cols = 0;
  double continuity = 0;
  std::vector<double> counts;
  std::vector<std::int64_t> rowMargins, colMargins;
  std::vector<double> rowThresholds, colThresholds;
  double r = 0, se = 0;
};

// The fields between bars, read in the "C" notation whatever the locale.
std::vector<ReferenceCase> ReadReference() {
  std::ifstream file(std::string(QALT_TEST_DATA_DIR) + "/polychoric_reference.txt");
  std::vector<ReferenceCase> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::istringstream> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      fields.emplace_back(line.substr(start, bar - start));
    }
    fields.emplace_back(line.substr(start));
    for (std::istringstream& field : fields) field.imbue(std::locale::classic());
    ReferenceCase c;
    fields[0] >> c.name >> c.rows >> c.cols >> c.continuity;
    for (double x; fields[1] >> x;) c.counts.push_back(x);
    for (std::int64_t x; fields[2] >> x;) c.rowMargins.push_back(x);
    for (std::int64_t x; fields[3] >> x;) c.colMargins.push_back(x);
    for (double x; fields[4] >> x;) c.rowThresholds.push_back(x);
    for (double x; fields[5] >> x;) c.colThresholds.push_back(x);
    fields[6] >> c.r >> c.se;
    cases.push_back(c);
  }
  return cases;
}

TEST(Polychoric, MatchesTheReferenceToNearlyFullPrecision) {
  const std::vector<ReferenceCase> cases = ReadReference();
  ASSERT_EQ(cases.size(), 13u);
  double worstR = 0, worstThreshold = 0;
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> a = ThresholdsFromCounts(c.rowMargins);
    const std::vector<double> b = ThresholdsFromCounts(c.colMargins);
    ASSERT_EQ(a.size(), c.rowThresholds.size());
    ASSERT_EQ(b.size(), c.colThresholds.size());
    for (std::size_t k = 0; k < a.size(); ++k)
      worstThreshold = std::max(worstThreshold, std::fabs(a[k] - c.rowThresholds[k]));
    for (std::size_t k = 0; k < b.size(); ++k)
      worstThreshold = std::max(worstThreshold, std::fabs(b[k] - c.colThresholds[k]));
    std::vector<double> counts = c.counts;
    for (double& n : counts) n = n == 0 ? c.continuity : n;
    const PairEstimate e = EstimatePair(counts, c.rows, c.cols, a, b);
    EXPECT_EQ(e.boundary, 0);
    EXPECT_NEAR(e.r, c.r, 1e-13);
    // The information is taken at the last iterate but one, a step of
    // less than 2^-40 away.
    EXPECT_NEAR(e.se, c.se, 1e-10 * c.se);
    worstR = std::max(worstR, std::fabs(e.r - c.r));
  }
  EXPECT_LT(worstThreshold, 1e-15);
  std::ostringstream worst;
  worst.imbue(std::locale::classic());
  worst << worstR;
  RecordProperty("worst_r_error", worst.str());
}

TEST(Polychoric, RectangleProbabilitiesKeepTheirRelativeAccuracyInTheTails) {
  // Reflections of one rectangle have one probability; far in a tail the
  // four orthants are all tiny, so no cancellation is left.
  const Extended p = RectangleProbability(3, 4, 3.5L, 5, 0.6L);
  EXPECT_NEAR(static_cast<double>(RectangleProbability(-4, -3, -5, -3.5L, 0.6L) / p), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(RectangleProbability(3, 4, -5, -3.5L, -0.6L) / p), 1.0, 1e-15);
  // The whole plane and a half plane.
  const Extended inf = std::numeric_limits<Extended>::infinity();
  EXPECT_EQ(RectangleProbability(-inf, inf, -inf, inf, 0.3L), 1);
  EXPECT_NEAR(static_cast<double>(RectangleProbability(-inf, 0, -inf, inf, 0.95L)), 0.5, 1e-18);
  // P(X > 0, Y > 0) = 1/4 + asin(r) / (2 pi), for each of Genz's rules.
  for (const Extended r : {0.1L, 0.5L, 0.9L, 0.99L, -0.97L}) {
    EXPECT_NEAR(static_cast<double>(UpperOrthant(0, 0, r)),
                0.25 + std::asin(static_cast<double>(r)) / (2 * M_PI), 1e-16);
  }
}

TEST(Polychoric, TablesOnTheStaircaseOfPlusOrMinusOneAreOnTheBoundary) {
  struct Case {
    std::vector<double> counts;
    std::size_t rows, cols;
    int bound;
  };
  const std::vector<Case> cases = {
      {{30, 0, 10, 20}, 2, 2, 1},                // one empty cell: the classic tetrachoric bound
      {{0, 20, 15, 10}, 2, 2, -1},               // the other diagonal
      {{10, 0, 0, 3, 9, 0, 0, 4, 12}, 3, 3, 1},  // a staircase of cells
      {{0, 0, 7, 0, 6, 2, 11, 0, 0}, 3, 3, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> rows(c.rows, 0), cols(c.cols, 0);
    for (std::size_t i = 0; i < c.rows; ++i) {
      for (std::size_t j = 0; j < c.cols; ++j) {
        rows[i] += static_cast<std::int64_t>(c.counts[i * c.cols + j]);
        cols[j] += static_cast<std::int64_t>(c.counts[i * c.cols + j]);
      }
    }
    const PairEstimate e =
        EstimatePair(c.counts, c.rows, c.cols, ThresholdsFromCounts(rows), ThresholdsFromCounts(cols));
    EXPECT_EQ(e.boundary, c.bound);
    EXPECT_EQ(e.r, c.bound);
    EXPECT_TRUE(std::isnan(e.se));
  }
}

// Columns of three ordinal variables with missing values; the first's
// categories are any numbers.
std::vector<std::vector<double>> SmallData() {
  std::vector<std::vector<double>> columns(3);
  const double levels[3] = {-2.5, 10, 7};
  for (int k = 0; k < 60; ++k) {
    const int u = (k * 7) % 3, v = (k * 7 + k / 7) % 3, w = (k % 5 == 0) ? 0 : (k * 5 / 3) % 2;
    columns[0].push_back(levels[u]);
    columns[1].push_back(k % 11 == 3 ? kNaN : v + 1);
    columns[2].push_back(k % 13 == 5 ? kNaN : w);
  }
  return columns;
}

TEST(Polychoric, ListwiseAndPairwiseTakeTheirCasesAndThresholds) {
  const std::vector<std::vector<double>> columns = SmallData();
  const std::vector<std::string> names = {"a", "b", "c"};
  // Listwise: as if only the complete cases had been read.
  std::vector<std::vector<double>> complete(3);
  for (std::size_t k = 0; k < columns[0].size(); ++k) {
    if (std::isnan(columns[1][k]) || std::isnan(columns[2][k])) continue;
    for (int v = 0; v < 3; ++v) complete[v].push_back(columns[v][k]);
  }
  const PolychoricResult listwise = PolychoricCorrelations(columns, names, {});
  const PolychoricResult whole = PolychoricCorrelations(complete, names, {});
  EXPECT_EQ(listwise.matrix, whole.matrix);
  EXPECT_EQ(listwise.fewestCases, static_cast<std::int64_t>(complete[0].size()));
  EXPECT_EQ(listwise.categories[0], (std::vector<double>{-2.5, 7, 10}));

  // Pairwise: thresholds from all of a variable's values, the table from
  // the cases both have.
  PolychoricOptions options;
  options.pairwise = true;
  const PolychoricResult pairwise = PolychoricCorrelations(columns, names, options);
  std::vector<double> table(3 * 2, 0);
  std::vector<std::int64_t> b(3, 0), c(2, 0);
  std::int64_t shared = 0;
  for (std::size_t k = 0; k < columns[0].size(); ++k) {
    if (!std::isnan(columns[1][k])) ++b[static_cast<std::size_t>(columns[1][k]) - 1];
    if (!std::isnan(columns[2][k])) ++c[static_cast<std::size_t>(columns[2][k])];
    if (std::isnan(columns[1][k]) || std::isnan(columns[2][k])) continue;
    ++table[(static_cast<std::size_t>(columns[1][k]) - 1) * 2 + static_cast<std::size_t>(columns[2][k])];
    ++shared;
  }
  EXPECT_EQ(pairwise.thresholds[1], ThresholdsFromCounts(b));
  EXPECT_EQ(pairwise.matrix[1][2],
            EstimatePair(table, 3, 2, ThresholdsFromCounts(b), ThresholdsFromCounts(c)).r);
  EXPECT_EQ(pairwise.cases[2], shared);
  EXPECT_NE(pairwise.matrix[1][2], listwise.matrix[1][2]);
}

TEST(Polychoric, ContinuityFillsEmptyCellsOnlyAndKeepsTheEstimateInside) {
  // 30 cases (0, 0), 10 (1, 0), 20 (1, 1): one empty cell.
  std::vector<std::vector<double>> columns(2);
  for (int k = 0; k < 60; ++k) {
    columns[0].push_back(k < 30 ? 0 : 1);
    columns[1].push_back(k < 40 ? 0 : 1);
  }
  const PolychoricResult bound = PolychoricCorrelations(columns, {"x", "y"}, {});
  ASSERT_EQ(bound.boundary.size(), 1u);
  EXPECT_EQ(bound.matrix[0][1], 1);
  EXPECT_NE(bound.boundary[0].cause.find("\"x\" and \"y\""), std::string::npos);
  PolychoricOptions options;
  options.continuity = 0.5;
  const PolychoricResult corrected = PolychoricCorrelations(columns, {"x", "y"}, options);
  EXPECT_TRUE(corrected.boundary.empty());
  const ReferenceCase reference = ReadReference()[9];
  ASSERT_EQ(reference.name, "continuity");
  EXPECT_EQ(corrected.thresholds, bound.thresholds);
  EXPECT_NEAR(corrected.matrix[0][1], reference.r, 1e-13);
}

TEST(Polychoric, RefusesVariablesAndPairsByName) {
  const auto message = [](const std::vector<std::vector<double>>& columns, bool pairwise) {
    PolychoricOptions options;
    options.pairwise = pairwise;
    try {
      PolychoricCorrelations(columns, {"first", "second"}, options);
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TableFormat);
      return e.message();
    }
    return std::string("no error");
  };
  std::vector<double> many, two, one(30, 4.0);
  for (int k = 0; k < 30; ++k) {
    many.push_back(k % 21);
    two.push_back(k % 2);
  }
  EXPECT_EQ(
      message({two, many}, false),
      "The variable \"second\" has more than 20 distinct values over the 30 complete cases; a polychoric "
      "correlation takes at most 20 categories");
  EXPECT_EQ(
      message({one, two}, true),
      "The variable \"first\" takes one value only; a polychoric correlation needs two categories at least");
  // Pairwise, the cases a pair shares may leave one category, or too few.
  std::vector<double> x = two, y = two;
  for (int k = 0; k < 30; ++k) (k < 15 ? x : y)[static_cast<std::size_t>(k)] = kNaN;
  EXPECT_EQ(message({x, y}, true),
            "The variables \"first\" and \"second\" share 0 cases; at least 3 are needed");
  x = two;
  for (int k = 0; k < 30; ++k) y[static_cast<std::size_t>(k)] = k % 2 == 0 ? k % 4 : kNaN;
  EXPECT_EQ(message({x, y}, true),
            "The variable \"first\" takes one value only over the 15 cases it shares with \"second\"; a "
            "polychoric correlation needs two categories at least");
}

TEST(Polychoric, TheSameBytesOnAnyNumberOfThreads) {
  std::vector<std::vector<double>> columns(12);
  unsigned state = 12345;
  for (int k = 0; k < 500; ++k) {
    state = state * 1103515245u + 12345u;
    const double common = static_cast<double>((state >> 16) % 100) / 100;
    for (std::size_t v = 0; v < columns.size(); ++v) {
      state = state * 1103515245u + 12345u;
      const double own = static_cast<double>((state >> 16) % 100) / 100;
      columns[v].push_back(std::floor((common + own) * (2 + v % 4)));
    }
  }
  PolychoricOptions one;
  one.threads = 1;
  PolychoricOptions many;
  many.threads = 5;
  const PolychoricResult a = PolychoricCorrelations(columns, {}, one);
  const PolychoricResult b = PolychoricCorrelations(columns, {}, many);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(std::memcmp(a.matrix[i].data(), b.matrix[i].data(), columns.size() * sizeof(double)), 0);
  }
  EXPECT_EQ(std::memcmp(a.se.data(), b.se.data(), a.se.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace qalt
