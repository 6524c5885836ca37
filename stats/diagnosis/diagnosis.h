#pragma once
// A diagnosis of the matrix that was read: is it a proper correlation matrix
// (symmetric, unit diagonal, finite entries within [-1, 1], positive
// definite), how near to singular it is, and which variables are to blame.
// It changes nothing and computes no report value.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/diagnosis/definiteness.h"
#include "stats/diagnosis/dependence.h"

namespace qalt {

// An entry of the matrix; row and column from 0.
struct Cell {
  int row = 0;
  int column = 0;
  double value = 0;
};

struct Asymmetry {
  Cell lower;               // row > column: the entry the sums take as r
  Cell upper;               // its mirror
  Extended difference = 0;  // |lower - upper|
};

// How far the search for the variables behind a defect went.
enum class StructureStatus {
  Complete,      // pairs, dependencies, eigenvalue and sub-matrices searched
  NoVariables,   // order 0: nothing to search
  NotFinite,     // an entry is NaN or infinite: nothing factorised
  NotConverged,  // the eigensolver gave up: no smallest eigenvalue, the rest searched
};

// What a diagnosis covers.
enum class DiagnosisScope {
  Everything,
  // What the warnings of a run that succeeded read: the entries, and the
  // variables behind singularity and indefiniteness with the smallest
  // eigenvalue. The Cholesky pivot, the determinant and the condition number
  // are not computed (choleskyFailsAt, determinant and condition stay unset).
  Findings,
  // What the warnings say: the findings, but for a matrix that
  // SurelyProperCorrelationMatrix passes, whose structure holds nothing to
  // find (no perfect pair, no dependency, nothing indefinite), the entries
  // alone: the smallest eigenvalue, which no warning of such a matrix names,
  // stays unset.
  Warnings,
  // The determinant alone (determinantSign, log10Determinant, determinant),
  // from the same factors as Everything's, with the entries that decide
  // whether there is one: what the factorability summary prints.
  Determinant,
};

struct MatrixDiagnosis {
  DiagnosisScope scope = DiagnosisScope::Everything;
  int order = 0;
  int asymmetricPairs = 0;
  std::optional<Asymmetry> largestAsymmetry;  // none when symmetric
  std::vector<Cell> diagonalNotOne;
  std::vector<Cell> outsideUnitRange;  // |value| > 1, in row order
  std::vector<Cell> notFinite;         // NaN or infinite, in row order
  // Cholesky factorisation of the symmetric part (M + M^T) / 2 in extended
  // precision: the first variable whose pivot is not positive, and that pivot.
  std::optional<int> choleskyFailsAt;
  Extended choleskyPivot = 0;
  // The determinant and the condition number are left as they are when an
  // entry is not finite.
  // det(M) = determinantSign * 10^log10Determinant from the LU factors;
  // determinant is the product itself, which may underflow to 0.
  int determinantSign = 1;  // 0 when a factor of U is exactly zero
  Extended log10Determinant = 0;
  Extended determinant = 1;
  // ||M||_1 * ||M^-1||_1, when the inverse could be formed.
  std::optional<double> condition;

  // The variables behind a defect, found on the symmetric part.
  StructureStatus structure = StructureStatus::NoVariables;
  std::vector<PerfectPair> perfectPairs;
  std::vector<Dependency> dependencies;        // one per null direction
  std::optional<Extended> smallestEigenvalue;  // 0 when zero within rounding
  // A negative eigenvalue beyond rounding (or, when the eigensolver gave
  // up, a breaking sub-matrix): no real variables have this matrix.
  bool indefinite = false;
  // Searched when the matrix is indefinite beyond rounding; its determinant
  // is that of the sub-matrix as stored.
  std::optional<BreakingMinor> breakingMinor;

  bool Finite() const { return notFinite.empty(); }
  bool Symmetric() const { return !largestAsymmetry; }
  bool PositiveDefinite() const { return !choleskyFailsAt; }
  bool Singular() const { return !dependencies.empty(); }
  int Rank() const { return order - static_cast<int>(dependencies.size()); }
  // About how many of a double's 16 significant digits the condition number
  // says may be lost (16 when singular or not computed).
  int DigitsLost() const;
};

MatrixDiagnosis DiagnoseMatrix(const MatrixStore& store, DiagnosisScope scope = DiagnosisScope::Everything);

// True when the diagnosis could find nothing to warn of: every entry finite
// and within [-1, 1], and the smallest eigenvalue of the symmetric part
// (M + M^T) / 2 proved to be at least 1e-6 of the largest magnitude, far
// above rounding, so the matrix is positive definite, no variable is a
// combination of others and no pair is perfectly correlated. One Cholesky
// factorisation in double (N^3 / 3 operations), a fraction of the diagnosis;
// false says only that the diagnosis has to look.
bool SurelyProperCorrelationMatrix(const MatrixStore& store);

}  // namespace qalt
