#pragma once
// A diagnosis of the matrix that was read: is it a proper correlation matrix
// (symmetric, unit diagonal, entries within [-1, 1], positive definite), and
// how near to singular it is. It changes nothing and computes no report value.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"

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

struct MatrixDiagnosis {
  int order = 0;
  int asymmetricPairs = 0;
  std::optional<Asymmetry> largestAsymmetry;  // none when symmetric
  std::vector<Cell> diagonalNotOne;
  std::vector<Cell> outsideUnitRange;  // |value| > 1, in row order
  // Cholesky factorisation of the symmetric part (M + M^T) / 2 in extended
  // precision: the first variable whose pivot is not positive, and that pivot.
  std::optional<int> choleskyFailsAt;
  Extended choleskyPivot = 0;
  // det(M) = determinantSign * 10^log10Determinant from the LU factors;
  // determinant is the product itself, which may underflow to 0.
  int determinantSign = 1;  // 0 when a factor of U is exactly zero
  Extended log10Determinant = 0;
  Extended determinant = 1;
  // ||M||_1 * ||M^-1||_1, when the inverse could be formed.
  std::optional<double> condition;

  bool Symmetric() const { return !largestAsymmetry; }
  bool PositiveDefinite() const { return !choleskyFailsAt; }
};

MatrixDiagnosis DiagnoseMatrix(const MatrixStore& store);

}  // namespace qalt
