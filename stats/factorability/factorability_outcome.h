#pragma once
// What the factorability functions (Bartlett's test, the anti-image
// matrices, the adequacy from the inverse, the drop procedure, smoothing)
// return: their result, or the reason they refused the matrix and where.
// They never throw for a bad matrix and never return a NaN in its place.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qalt {

enum class RefusalKind {
  Empty,                // no variables
  NotSquare,            // a row whose length is not the order
  NotFinite,            // a NaN or an infinity in the cell
  DiagonalNotOne,       // a diagonal entry that is not 1 (a covariance, not a correlation)
  NotPositiveDefinite,  // singular or indefinite: the factorisation's pivot at `variable`
  TooFewVariables,      // fewer than the function needs
  TooFewCases,          // Bartlett's multiplier n - 1 - (2p + 5) / 6 is not positive
  InvalidArgument,      // a threshold, tolerance or count that means nothing
  NumericalFailure,     // an eigendecomposition that did not converge, an overflow
  Cancelled,            // the caller asked a long computation to stop
};

struct Refusal {
  RefusalKind kind = RefusalKind::InvalidArgument;
  // Where, from 0: the cell for NotFinite and DiagonalNotOne, the variable
  // (row) for NotSquare and NotPositiveDefinite.
  std::optional<int> row;
  std::optional<int> column;
  double value = 0;  // the offending entry or pivot, where there is one
};

inline Refusal RefusalOf(RefusalKind kind, double value = 0) {
  Refusal r;
  r.kind = kind;
  r.value = value;
  return r;
}

inline Refusal RefusalAt(RefusalKind kind, int row, std::optional<int> column = std::nullopt,
                         double value = 0) {
  Refusal r = RefusalOf(kind, value);
  r.row = row;
  r.column = column;
  return r;
}

// One English sentence that says what and where (rows and columns from 1).
std::string RefusalText(const Refusal& refusal);

// The result, or the refusal.
template <class T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}            // NOLINT: implicit by design
  Outcome(Refusal refusal) : state_(std::move(refusal)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const Refusal& refusal() const { return std::get<Refusal>(state_); }

 private:
  std::variant<T, Refusal> state_;
};

}  // namespace qalt
