// The exact engine on small matrices spelt by raw bytes: it ends and throws
// only the computation's own failures, and up to order 6 it prints what an
// independent exact rational computation prints, fails where that one
// fails, and gives the same KMO value.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "fuzz/byte_matrix.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "report/number_format.h"
#include "stats/sweep/pair_sweep.h"
#include "tests/stats/exact_oracle.h"

namespace qalt::fuzz {
namespace {

// Orders up to this are compared with the rational oracle, whose cofactors
// by expansion cost (N - 1)! products each.
constexpr int kLargestOracleOrder = 6;

struct Printed {
  std::vector<std::string> cells;
  std::optional<std::string> failure;
  std::optional<std::pair<int, int>> failedPair;
  std::optional<std::string> kmo;
};

class PrintingConsumer : public PairConsumer {
 public:
  void Partial(int, int, Extended p) override { cells.push_back(FormatFixed3(p, 0, ".")); }
  void RowComplete(int) override {}
  std::vector<std::string> cells;
};

bool IsComputationFailure(const Error& e) {
  return e.kind() == ErrorKind::FloatInvalid || e.kind() == ErrorKind::FloatDivideByZero ||
         e.kind() == ErrorKind::FloatOverflow;
}

Violation PrintExactly(const MatrixStore& store, Printed& printed) {
  PairSweep sweep(store, Engine::Exact);
  PrintingConsumer consumer;
  try {
    sweep.Run(consumer);
    printed.kmo = FormatFixed3(sweep.Kmo(), 0, ".");
  } catch (const Error& e) {
    if (!IsComputationFailure(e)) return "the exact engine failed with " + Describe(e);
    printed.failure = e.message();
    printed.failedPair = sweep.FailedPair();
  }
  printed.cells = std::move(consumer.cells);
  return std::nullopt;
}

bool AllFinite(const MatrixStore& store) {
  for (const auto& row : store.CorrMatrix) {
    for (const double x : row) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

// Whether the exact p^2 at `k`, or the sum of squares through it, lies so
// near the top of the extended range that the sums may overflow there.
bool SumsMayOverflow(const testing::ExactOutcome& exact, std::size_t k) {
  const mpq_class nearTop = mpq_class(mpz_class(1) << 16382);
  mpq_class sum = 0;
  for (std::size_t t = 0; t <= k && t < exact.squares.size(); ++t) sum += exact.squares[t];
  return sum >= nearTop;
}

std::string Text(const std::optional<std::string>& text) { return text.value_or("none"); }

Violation CompareWithOracle(const MatrixStore& store, const Printed& printed) {
  const testing::ExactOutcome exact = testing::ExactResults(store.CorrMatrix);
  const std::size_t common = std::min(printed.cells.size(), exact.cells.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (printed.cells[k] != exact.cells[k]) {
      return "value " + std::to_string(k) + " prints as " + printed.cells[k] + ", exactly " + exact.cells[k];
    }
  }
  if (printed.failure == FloatOverflowError().message() && printed.cells.size() < exact.cells.size() &&
      SumsMayOverflow(exact, printed.cells.size())) {
    return std::nullopt;  // beyond the extended range, which the exact values are not bound to
  }
  if (printed.cells.size() != exact.cells.size() || printed.failure != exact.failure) {
    return "the exact engine prints " + std::to_string(printed.cells.size()) + " values and fails with " +
           Text(printed.failure) + "; exactly " + std::to_string(exact.cells.size()) + " and " +
           Text(exact.failure);
  }
  if (exact.failedPair && printed.failedPair != std::pair(exact.failedPair->i, exact.failedPair->j)) {
    return "the exact engine fails at another pair than the exact computation";
  }
  if (printed.kmo != exact.kmo)
    return "the KMO prints as " + Text(printed.kmo) + ", exactly " + Text(exact.kmo);
  return std::nullopt;
}

Violation CheckExactly(const MatrixStore& store) {
  Printed printed;
  if (Violation v = PrintExactly(store, printed)) return v;
  if (store.MatrixOrder > kLargestOracleOrder || !AllFinite(store)) return std::nullopt;
  return CompareWithOracle(store, printed);
}

}  // namespace

Violation CheckExact(std::string_view bytes) {
  return GuardedCheck([&] { return CheckExactly(ByteMatrix(bytes, 2, 8)); });
}

}  // namespace qalt::fuzz
