#include "stats/factorability/factorability_outcome.h"

#include <charconv>

namespace qalt {

namespace {

std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  return std::string(text, end);  // to_chars never follows the locale
}

std::string CellText(const Refusal& r) {
  return "(" + std::to_string(r.row.value_or(0) + 1) + ", " + std::to_string(r.column.value_or(0) + 1) + ")";
}

std::string VariableText(const Refusal& r) { return "variable " + std::to_string(r.row.value_or(0) + 1); }

}  // namespace

std::string RefusalText(const Refusal& r) {
  switch (r.kind) {
    case RefusalKind::Empty: return "the matrix has no variables";
    case RefusalKind::NotSquare:
      return "the matrix is not square: row " + std::to_string(r.row.value_or(0) + 1) +
             " has another number of entries";
    case RefusalKind::NotFinite: return "the entry " + CellText(r) + " is not a finite number";
    case RefusalKind::DiagonalNotOne:
      return "the diagonal entry " + CellText(r) + " = " + Number(r.value) +
             " is not 1, so this is not a correlation matrix";
    case RefusalKind::NotPositiveDefinite:
      return "the matrix is singular or not positive definite: the factorisation fails at " +
             VariableText(r) + " (pivot " + Number(r.value) + ")";
    case RefusalKind::TooFewVariables: return "too few variables: " + Number(r.value);
    case RefusalKind::TooFewCases:
      return "too few cases for Bartlett's test: n - 1 - (2p + 5) / 6 = " + Number(r.value) +
             " is not positive";
    case RefusalKind::InvalidArgument: return "invalid argument: " + Number(r.value);
    case RefusalKind::NumericalFailure:
      return "the computation failed numerically (no convergence or an overflow)";
    case RefusalKind::Cancelled: return "the computation was cancelled";
  }
  return "refused";
}

}  // namespace qalt
