#pragma once
// The summary of the factorability checks, in the report's language: a
// table of the variables with their measure of sampling adequacy (MSA) and
// Kaiser's grade, the overall KMO, the determinant, Bartlett's test, the
// variables below an adequacy of 0.5, the drop procedure when asked for, and
// the warnings handed in. UTF-8, for the terminal and for the window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/session.h"
#include "matrix/matrix_store.h"
#include "stats/factorability.h"
#include "stats/sweep.h"

namespace qalt::output {

struct SummaryOptions {
  std::string separator = ".";  // the decimal separator of every number shown
  // The number of cases for Bartlett's test; none: the record's (raw data's).
  std::optional<std::int64_t> cases;
  std::optional<double> dropBelow;         // list the drop procedure's steps for this threshold
  std::optional<SmoothingNote> smoothing;  // the store holds the smoothed matrix, smoothed so
  std::vector<std::string> warnings;       // shown as they are, one per line, after the rest
  // The checks of the matrix (Bartlett's test, the drop procedure), and its
  // determinant; none: an empty matrix, without the line.
  Factorability checks;
  std::optional<analysis::Determinant> determinant;
  std::optional<Outcome<FactorCount>> factors;  // how many factors, before the warnings
};

// Kaiser's (1974) grades of an adequacy, from "превосходно" (0.9 and above)
// to "неприемлемо" (below 0.5). The grade is that of the value as shown, to
// three decimals, so that 0.8996, shown as 0.900, is "превосходно".
std::string_view KaiserGrade(Extended adequacy);

// The summary's lines, without line ends. `record` is the sweep of `store`;
// the MSA and KMO shown are the sweep's, the checks and the determinant the
// options'.
std::vector<std::string> SummaryLines(const SweepRecord& record, const MatrixStore& store,
                                      const SummaryOptions& options);

// The same lines, each ending in LF.
std::string SummaryText(const SweepRecord& record, const MatrixStore& store, const SummaryOptions& options);

}  // namespace qalt::output
