#include "stats/factors/spectrum.h"

#include <Eigen/Eigenvalues>

namespace qalt::factors {

namespace {

// Eigen blocks its matrix products (forming the eigenvectors from the
// Householder reflections, for one) by the cache sizes it reads from the
// processor, and for large matrices the blocking decides the order of
// the sums. Fixed sizes, set before main for the whole program (Eigen keeps
// them in one place for all its products), keep every product the same
// bytes on every processor, and do not change while one is running.
const bool kFixedBlocking = [] {
  Eigen::setCpuCacheSizes(32 * 1024, 512 * 1024, 4 * 1024 * 1024);
  return true;
}();

}  // namespace

std::optional<Spectrum> Eigendecompose(const SymmetricMatrix& m, bool withVectors) {
  static_cast<void>(kFixedBlocking);
  const int n = m.order;
  const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> a(
      m.values.data(), n, n);
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(
      Eigen::MatrixXd(a), withVectors ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success || !solver.eigenvalues().allFinite()) return std::nullopt;
  Spectrum s;
  s.values.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) s.values[static_cast<std::size_t>(k)] = solver.eigenvalues()(n - 1 - k);
  if (withVectors) {
    const Eigen::MatrixXd& v = solver.eigenvectors();
    if (!v.allFinite()) return std::nullopt;
    s.vectors.resize(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) s.vectors[static_cast<std::size_t>(i) * n + k] = v(i, n - 1 - k);
    }
  }
  return s;
}

}  // namespace qalt::factors
