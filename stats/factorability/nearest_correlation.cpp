#include "stats/factorability/nearest_correlation.h"

#include <cmath>

#include <Eigen/Dense>

#include "stats/factorability/correlation_factor.h"

namespace qalt {

namespace {

using Matrix = Eigen::MatrixXd;

struct Projection {
  Matrix x;
  bool ok = false;
};

// P_S: the symmetric matrix nearest to m whose eigenvalues are >= floor.
Projection ClipEigenvalues(const Matrix& m, double floor) {
  const Eigen::SelfAdjointEigenSolver<Matrix> eigen(m);
  if (eigen.info() != Eigen::Success) return {};
  const Eigen::VectorXd clipped = eigen.eigenvalues().cwiseMax(floor);
  const Matrix& v = eigen.eigenvectors();
  Projection p{v * clipped.asDiagonal() * v.transpose(), true};
  p.ok = p.x.allFinite();
  return p;
}

bool PositiveDefiniteCorrelation(const Matrix& a, double floor) {
  if ((a.diagonal().array() - 1).abs().maxCoeff() > kDiagonalTolerance) return false;
  const Eigen::SelfAdjointEigenSolver<Matrix> eigen(a, Eigen::EigenvaluesOnly);
  return eigen.info() == Eigen::Success && eigen.eigenvalues().minCoeff() >= floor;
}

double RelativeChange(const Matrix& now, const Matrix& before) { return (now - before).norm() / now.norm(); }

// Unit diagonal by D^-1/2 X D^-1/2, exactly symmetric.
Matrix UnitDiagonal(const Matrix& x) {
  const Eigen::VectorXd scale = x.diagonal().cwiseSqrt().cwiseInverse();
  Matrix y = scale.asDiagonal() * x * scale.asDiagonal();
  const int n = static_cast<int>(y.rows());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) y(j, i) = y(i, j);
    y(i, i) = 1;
  }
  return y;
}

Matrix LowerMirrored(const TReal2DArray& m) {
  const int n = static_cast<int>(m.size());
  Matrix a(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) a(i, j) = a(j, i) = m[i][j];
  }
  return a;
}

void MeasureChange(const TReal2DArray& given, const Matrix& smoothed, Smoothing& s) {
  const int n = static_cast<int>(given.size());
  s.matrix.assign(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      s.matrix[i][j] = smoothed(i, j);
      const double change = std::fabs(smoothed(i, j) - given[i][j]);
      if (change > s.maxChange) {
        s.maxChange = change;
        s.row = i;
        s.column = j;
      }
    }
  }
}

std::optional<Refusal> OptionsFault(const SmoothingOptions& o, double floor) {
  const auto invalid = [](double value) { return RefusalOf(RefusalKind::InvalidArgument, value); };
  if (!(o.tolerance > 0 && o.tolerance < 1)) return invalid(o.tolerance);
  if (o.maxIterations < 1) return invalid(o.maxIterations);
  if (!(floor > 0 && floor < 1)) return invalid(floor);
  return std::nullopt;
}

}  // namespace

Outcome<Smoothing> NearestCorrelation(const TReal2DArray& m, const SmoothingOptions& options) {
  const Outcome<ExtendedSquare> checked = SymmetricFromLower(m);
  if (!checked.ok()) return checked.refusal();
  const int n = checked.value().order;
  Smoothing s;
  s.eigenvalueFloor = options.eigenvalueFloor.value_or(1e-10 * n);
  if (const auto fault = OptionsFault(options, s.eigenvalueFloor)) return *fault;

  const Matrix a = LowerMirrored(m);
  if (PositiveDefiniteCorrelation(a, s.eigenvalueFloor)) {
    s.iterations = 0;
    MeasureChange(m, UnitDiagonal(a), s);
    return s;
  }
  const Refusal failure = RefusalOf(RefusalKind::NumericalFailure);
  Matrix y = a;
  Matrix x = a;
  Matrix correction = Matrix::Zero(n, n);
  s.converged = false;
  while (s.iterations < options.maxIterations && !s.converged) {
    if (options.cancelled && options.cancelled()) return RefusalOf(RefusalKind::Cancelled);
    ++s.iterations;
    const Matrix r = y - correction;
    Projection p = ClipEigenvalues(r, s.eigenvalueFloor);
    if (!p.ok) return failure;
    correction = p.x - r;
    const Matrix previousX = std::move(x);
    const Matrix previousY = y;
    x = std::move(p.x);
    y = x;
    y.diagonal().setOnes();
    const double change =
        std::max({RelativeChange(x, previousX), RelativeChange(y, previousY), RelativeChange(y, x)});
    if (!std::isfinite(change)) return failure;
    s.converged = change <= options.tolerance;
  }
  Matrix result = UnitDiagonal(x);
  if (!result.allFinite()) return failure;
  if (!PositiveDefiniteCorrelation(result, s.eigenvalueFloor / 2)) {
    // The projection's rounding is relative to the entries, so for entries
    // far beyond 1 (or an X far from a unit diagonal when the iterations ran
    // out) the rescaled result can lose the floor, even to singular. At unit
    // scale one more clip keeps it, with rounding far below the floor.
    Projection p = ClipEigenvalues(result, s.eigenvalueFloor);
    if (!p.ok) return failure;
    result = UnitDiagonal(p.x);
  }
  MeasureChange(m, result, s);
  return s;
}

}  // namespace qalt
