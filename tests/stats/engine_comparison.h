#pragma once
// Comparing the fast engine with the reference engine by what the report
// shows: every value as rendered, the failure (message and pair) and the
// KMO line. A difference prints the matrix, to make a fixture of.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "report/number_format.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_arithmetic.h"
#include "tests/stats/engine_matrices.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::testing {

// What the report shows of one sweep.
struct ReportOutcome {
  std::vector<std::string> cells;  // each value as rendered, "|" for a completed row
  std::string failure;             // the message of a failure in the sweep
  std::optional<std::pair<int, int>> failedPair;
  std::string kmo;  // the KMO value as rendered, or its failure

  bool operator==(const ReportOutcome&) const = default;
};

template <class Sweep>
ReportOutcome OutcomeOf(const MatrixStore& store, Sweep sweep) {
  RecordingConsumer consumer;
  SweepProgress progress;
  ReportOutcome outcome;
  try {
    sweep(store, consumer, progress);
    try {
      outcome.kmo = FormatFixed3(KmoQuotient(progress.sums), 5, ".");
    } catch (const Error& e) {
      outcome.kmo = e.message();
    }
  } catch (const Error& e) {
    outcome.failure = e.message();
    outcome.failedPair = progress.failedPair;
  }
  for (const auto& call : consumer.calls) {
    outcome.cells.push_back(call.j < 0 ? "|" : FormatFixed3(call.p, 6, "."));
  }
  return outcome;
}

inline std::string Describe(const ReportOutcome& o) {
  std::string text = "failure \"" + o.failure + "\"";
  if (o.failedPair) {
    text += " at (" + std::to_string(o.failedPair->first) + ", " + std::to_string(o.failedPair->second) + ")";
  }
  return text + ", KMO \"" + o.kmo + "\", " + std::to_string(o.cells.size()) + " calls";
}

inline std::string FirstDifference(const ReportOutcome& a, const ReportOutcome& b) {
  const std::size_t common = std::min(a.cells.size(), b.cells.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (a.cells[k] != b.cells[k]) {
      return "call " + std::to_string(k) + ": \"" + a.cells[k] + "\" vs \"" + b.cells[k] + "\"";
    }
  }
  return "reference: " + Describe(a) + "\nfast:      " + Describe(b);
}

// Pairs the fast engine handed over from the inverse, over all comparisons
// of a family: the comparison proves little if it always fell back.
struct Tally {
  long certified = 0;
  long reference = 0;
  int wholesale = 0;
  int matrices = 0;

  // Kept with the test's results, to see what a family exercised.
  void Record(const std::string& family) const {
    ::testing::Test::RecordProperty(family + "_certified", std::to_string(certified));
    ::testing::Test::RecordProperty(family + "_reference", std::to_string(reference));
    ::testing::Test::RecordProperty(family + "_wholesale",
                                    std::to_string(wholesale) + " of " + std::to_string(matrices));
  }

  double CertifiedShare() const {
    const long all = certified + reference;
    return all == 0 ? 0 : static_cast<double>(certified) / static_cast<double>(all);
  }
};

inline void ExpectSameReport(const TReal2DArray& m, const std::string& label, Tally* tally = nullptr) {
  const MatrixStore store = StoreOf(m);
  const ReportOutcome reference =
      OutcomeOf(store, [](const MatrixStore& s, PairConsumer& c, SweepProgress& p) {
        RunReferenceSweep(s, c, p, ThreadsWorthUsing(s.MatrixOrder));
      });
  FastSweepStats stats;
  const ReportOutcome fast = OutcomeOf(
      store, [&](const MatrixStore& s, PairConsumer& c, SweepProgress& p) { RunFastSweep(s, c, p, &stats); });
  EXPECT_TRUE(reference == fast) << label << "\n"
                                 << FirstDifference(reference, fast) << "\nmatrix:\n"
                                 << MatrixText(m);
  if (tally) {
    tally->certified += stats.certifiedPairs;
    tally->reference += stats.referencePairs;
    tally->wholesale += stats.wholesale ? 1 : 0;
    ++tally->matrices;
  }
}

}  // namespace qalt::testing
