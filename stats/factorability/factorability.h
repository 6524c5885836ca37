#pragma once
// The factorability checks that go beside the report's values: Bartlett's
// test of sphericity, the anti-image matrices, the drop procedure, and what
// smoothing did to the matrix. Computed once from the matrix store for the
// summary and the JSON document, which show the same values.

#include <cstdint>
#include <optional>

#include "matrix/matrix_store.h"
#include "stats/factorability/adequacy_drop.h"
#include "stats/factorability/anti_image.h"
#include "stats/factorability/bartlett_sphericity.h"
#include "stats/factorability/factorability_outcome.h"
#include "stats/factorability/nearest_correlation.h"

namespace qalt {

// What smoothing did to the store's matrix.
struct SmoothingNote {
  double tolerance = 0;
  // 0: the matrix was a positive definite correlation matrix and was left
  // exactly as it was (maxChange 0).
  int iterations = 0;
  bool converged = true;  // false: the iterations ran out before the tolerance was met
  // The largest |smoothed - given| over all entries, at (row, column), from 0.
  double maxChange = 0;
  int row = 0;
  int column = 0;

  bool Changed() const { return iterations > 0; }
};

// Replaces store.CorrMatrix by its nearest correlation matrix when it is not
// a positive definite correlation matrix, and leaves it alone otherwise.
// Refuses what NearestCorrelation refuses; the store is then unchanged.
Outcome<SmoothingNote> SmoothStore(MatrixStore& store, const SmoothingOptions& options = {});

// Which checks to compute.
struct FactorabilityRequest {
  std::optional<std::int64_t> cases;       // Bartlett's test needs the number of cases
  std::optional<double> dropBelow;         // the drop procedure's threshold
  std::optional<SmoothingNote> smoothing;  // the store's matrix is the smoothed one
};

struct Factorability {
  FactorabilityRequest request;
  std::optional<Outcome<SphericityTest>> bartlett;  // when the number of cases is known
  std::optional<Outcome<AntiImage>> antiImage;      // none: not computed
  std::optional<Outcome<DropResult>> drop;          // when a threshold is given
};

// The square block of order MatrixOrder that the computation reads.
TReal2DArray ComputedMatrix(const MatrixStore& store);

// The checks `request` asks for, and the anti-image matrices unless
// `antiImage` is false (an output that shows none of them).
Factorability ComputeFactorability(const MatrixStore& store, const FactorabilityRequest& request,
                                   bool antiImage = true);

}  // namespace qalt
