#pragma once
// The eigendecompositions the criteria take: Eigen's symmetric solver
// (Householder tridiagonalisation and implicit QR), its values descending.

#include <optional>
#include <vector>

namespace qalt::factors {

// A symmetric matrix of order `order`, row-major, both triangles filled.
struct SymmetricMatrix {
  int order = 0;
  std::vector<double> values;

  explicit SymmetricMatrix(int n = 0) : order(n), values(static_cast<std::size_t>(n) * n, 0) {}
  double& operator()(int i, int j) { return values[static_cast<std::size_t>(i) * order + j]; }
  double operator()(int i, int j) const { return values[static_cast<std::size_t>(i) * order + j]; }
};

struct Spectrum {
  std::vector<double> values;   // descending
  std::vector<double> vectors;  // row-major, column k the eigenvector of values[k]; empty when not asked for
};

// None: the solver did not converge or met a value that is not finite.
std::optional<Spectrum> Eigendecompose(const SymmetricMatrix& m, bool withVectors);

}  // namespace qalt::factors

namespace qalt::factors {

// The size below which an eigenvalue of a matrix of order n with largest
// eigenvalue `largest` is zero within the solver's rounding.
inline double ZeroEigenvalueBound(int n, double largest) {
  return 16.0 * n * 0x1p-52 * (largest > 1 ? largest : 1.0);
}

}  // namespace qalt::factors
