#pragma once
// A minor of a matrix of rows, for the exact oracles of the tests and the
// fuzzers.

namespace qalt::testing {

// m without row `row` and column `column`, for any matrix of rows.
template <class Matrix>
Matrix MinorOf(const Matrix& m, int row, int column) {
  Matrix minor;
  for (int r = 0; r < static_cast<int>(m.size()); ++r) {
    if (r == row) continue;
    auto& kept = minor.emplace_back();
    for (int c = 0; c < static_cast<int>(m.size()); ++c) {
      if (c != column) kept.push_back(m[r][c]);
    }
  }
  return minor;
}

}  // namespace qalt::testing
