#pragma once
// Smoothing: the nearest correlation matrix in the Frobenius norm (Higham
// 2002, "Computing the nearest correlation matrix - a problem from finance",
// IMA Journal of Numerical Analysis 22, Algorithm 3.3 with W = I), by
// alternating projections with Dykstra's correction:
//   dS = 0, Y = A;  repeat  R = Y - dS;  X = P_S(R);  dS = X - R;  Y = P_U(X)
// where P_U sets the diagonal to 1 and P_S clips the eigenvalues at a floor
// (P_S in Higham's paper clips at 0; a positive floor makes the result
// positive definite, so every inverse-based measure exists for it). It stops
// when the relative changes of X and of Y and ||Y - X|| / ||Y|| (Frobenius)
// are all at most the tolerance, as Higham's nearcorr does. The result is
// then X rescaled to a unit diagonal, D^-1/2 X D^-1/2 (a congruence, so it
// stays positive definite), and made exactly symmetric.
//
// The input is taken as the report takes it, the lower triangle for both
// triangles; the change is measured against every entry as given.

#include <functional>
#include <optional>

#include "core/types.h"
#include "stats/factorability/factorability_outcome.h"

namespace qalt {

struct SmoothingOptions {
  double tolerance = 1e-12;
  int maxIterations = 10000;
  // The smallest eigenvalue allowed; none: 1e-10 times the order.
  std::optional<double> eigenvalueFloor;
  // Asked between iterations; true stops the work (Cancelled).
  std::function<bool()> cancelled;
};

struct Smoothing {
  TReal2DArray matrix;  // symmetric, unit diagonal, positive definite
  // The largest |smoothed - given| over all entries, the first in row order
  // among equal ones; row and column from 0.
  double maxChange = 0;
  int row = 0;
  int column = 0;
  int iterations = 0;     // 0: the matrix was a positive definite correlation matrix already
  bool converged = true;  // false: maxIterations ran out before the tolerance was met
  double eigenvalueFloor = 0;
};

// Refuses an empty, non-square or non-finite matrix, options that mean
// nothing (InvalidArgument), an eigendecomposition that fails or overflows
// (NumericalFailure) and a cancelled run.
Outcome<Smoothing> NearestCorrelation(const TReal2DArray& m, const SmoothingOptions& options = {});

}  // namespace qalt
