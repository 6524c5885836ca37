#include "stats/diagnosis/definiteness.h"

#include <Eigen/Eigenvalues>

namespace qalt {

namespace {

using EigenMatrix = Eigen::Matrix<Extended, Eigen::Dynamic, Eigen::Dynamic>;

Extended Determinant2(const ExtendedMatrix& s, int i, int j) { return s[i][i] * s[j][j] - s[i][j] * s[i][j]; }

Extended Determinant3(const ExtendedMatrix& s, int i, int j, int k) {
  return s[i][i] * (s[j][j] * s[k][k] - s[j][k] * s[j][k]) -
         s[i][j] * (s[i][j] * s[k][k] - s[j][k] * s[i][k]) +
         s[i][k] * (s[i][j] * s[j][k] - s[j][j] * s[i][k]);
}

// Keeps the most negative determinant below -tolerance among one size.
class MinorSearch {
 public:
  explicit MinorSearch(Extended tolerance) : best_{{}, -tolerance} {}
  void Offer(std::vector<int> variables, Extended determinant) {
    if (determinant < best_.determinant) best_ = {std::move(variables), determinant};
  }
  std::optional<BreakingMinor> Found() const {
    if (best_.variables.empty()) return std::nullopt;
    return best_;
  }

 private:
  BreakingMinor best_;
};

// A 3 x 3 block can only be found indefinite through its determinant when
// its diagonal and its 2 x 2 blocks are semidefinite, which the smaller
// searches have established when they found nothing.
std::optional<BreakingMinor> SearchTriples(const ExtendedMatrix& s, Extended tolerance) {
  const int n = static_cast<int>(s.size());
  MinorSearch search(tolerance);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      for (int k = j + 1; k < n; ++k) search.Offer({i, j, k}, Determinant3(s, i, j, k));
    }
  }
  return search.Found();
}

}  // namespace

std::optional<Extended> SmallestEigenvalue(const ExtendedMatrix& s) {
  const int n = static_cast<int>(s.size());
  if (n == 0) return std::nullopt;
  EigenMatrix a(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a(i, j) = s[i][j];
  }
  const Eigen::SelfAdjointEigenSolver<EigenMatrix> solver(a, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return std::nullopt;
  return solver.eigenvalues()(0);  // ascending
}

std::optional<BreakingMinor> SmallestBreakingMinor(const ExtendedMatrix& s) {
  const int n = static_cast<int>(s.size());
  if (n > kMaxMinorSearchOrder) return std::nullopt;
  const Extended tolerance = RankTolerance(n);
  MinorSearch single(tolerance);
  for (int i = 0; i < n; ++i) single.Offer({i}, s[i][i]);
  if (auto found = single.Found()) return found;
  MinorSearch pair(tolerance);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) pair.Offer({i, j}, Determinant2(s, i, j));
  }
  if (auto found = pair.Found()) return found;
  return SearchTriples(s, tolerance);
}

}  // namespace qalt
