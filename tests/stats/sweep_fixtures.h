#pragma once
// Shared pieces of the computation tests: a store from rows, a consumer
// that records what it receives, and exact integer cofactors as an oracle.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/sweep/pair_sweep.h"
#include "tests/stats/matrix_minor.h"

namespace qalt::testing {

inline MatrixStore StoreOf(TReal2DArray rows) {
  MatrixStore store;
  store.MatrixOrder = static_cast<std::int32_t>(rows.size());
  store.CorrMatrix = std::move(rows);
  return store;
}

// Every call in arrival order; RowComplete is recorded with j = -1.
class RecordingConsumer : public PairConsumer {
 public:
  struct Call {
    int i;
    int j;
    Extended p;
  };
  void Partial(int i, int j, Extended p) override { calls.push_back({i, j, p}); }
  void RowComplete(int i) override { calls.push_back({i, -1, 0}); }

  std::vector<Call> calls;
};

// The calls a sweep of `order` variables makes when it completes pairs up to,
// but not including, (failI, failJ); (order, 0) stands for no failure.
inline std::vector<std::pair<int, int>> ExpectedCalls(int order, int failI, int failJ) {
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j) {
      if (i == failI && j == failJ) return expected;
      expected.emplace_back(i, j);
    }
    expected.emplace_back(i, -1);
  }
  return expected;
}

inline std::vector<std::pair<int, int>> CallIndices(const RecordingConsumer& consumer) {
  std::vector<std::pair<int, int>> indices;
  for (const auto& call : consumer.calls) indices.emplace_back(call.i, call.j);
  return indices;
}

// The values of the Partial calls, in order.
inline std::vector<Extended> Partials(const RecordingConsumer& consumer) {
  std::vector<Extended> values;
  for (const auto& call : consumer.calls) {
    if (call.j >= 0) values.push_back(call.p);
  }
  return values;
}

// Runs `body` and checks that it throws qalt::Error of `kind` with `message`.
template <class Body>
void ExpectError(Body body, ErrorKind kind, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no error, expected \"" << message << "\"";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.message(), message);
  }
}

inline void ExpectInvalid(auto body) {
  ExpectError(body, ErrorKind::FloatInvalid, "Invalid floating point operation");
}

// Exact determinants of small integer matrices by expansion along the first
// row: independent of any factorisation and free of rounding.
using IntMatrix = std::vector<std::vector<long long>>;

inline IntMatrix IntMinor(const IntMatrix& m, int row, int column) { return MinorOf(m, row, column); }

inline long long ExactDeterminant(const IntMatrix& m) {
  if (m.empty()) return 1;
  long long det = 0;
  for (int c = 0; c < static_cast<int>(m.size()); ++c) {
    const long long term = m[0][c] * ExactDeterminant(IntMinor(m, 0, c));
    det += c % 2 == 0 ? term : -term;
  }
  return det;
}

inline long long ExactCofactor(const IntMatrix& m, int a, int b) {
  const long long det = ExactDeterminant(IntMinor(m, a, b));
  return (a + b) % 2 == 0 ? det : -det;
}

inline TReal2DArray ToReal(const IntMatrix& m) {
  TReal2DArray real;
  for (const auto& row : m) real.emplace_back(row.begin(), row.end());
  return real;
}

}  // namespace qalt::testing
