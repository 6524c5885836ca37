#include "output/diagnosis_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "output/number_text.h"

namespace qalt::output {

namespace {

// Cells listed in one finding; the rest are counted.
constexpr std::size_t kListedCells = 10;
// Determinants beyond 10^(+-6) are shown through their logarithm.
constexpr Extended kPlainDeterminantDecades = 6;
// From here on at least half of a double's digits may be lost.
constexpr double kIllConditioned = 1e8;

std::string CellText(const Cell& cell) {
  return "(" + std::to_string(cell.row + 1) + ", " + std::to_string(cell.column + 1) +
         ") = " + RoundTripText(cell.value);
}

std::string CellList(const std::vector<Cell>& cells) {
  std::string text;
  const std::size_t listed = std::min(cells.size(), kListedCells);
  for (std::size_t k = 0; k < listed; ++k) text += (k == 0 ? "" : ", ") + CellText(cells[k]);
  if (cells.size() > listed) text += ", and " + std::to_string(cells.size() - listed) + " more";
  return text;
}

std::string Number(Extended value) { return SignificantText(value, 6); }

std::string SymmetryLine(const MatrixDiagnosis& d) {
  if (d.Symmetric()) return "symmetric";
  const Asymmetry& a = *d.largestAsymmetry;
  const std::string pairs = d.asymmetricPairs == 1
                                ? "1 pair of mirrored cells differs"
                                : std::to_string(d.asymmetricPairs) + " pairs of mirrored cells differ";
  return "not symmetric: " + pairs + "; the largest asymmetry is " + Number(a.difference) + ", between " +
         CellText(a.lower) + " and " + CellText(a.upper);
}

std::string DiagonalLine(const MatrixDiagnosis& d) {
  if (d.diagonalNotOne.empty()) return "diagonal all 1";
  return "diagonal not all 1: " + CellList(d.diagonalNotOne);
}

std::string RangeLine(const MatrixDiagnosis& d) {
  const std::size_t count = d.outsideUnitRange.size();
  if (count == 0) return "all entries within [-1, 1]";
  return std::to_string(count) + (count == 1 ? " entry" : " entries") +
         " outside [-1, 1]: " + CellList(d.outsideUnitRange);
}

std::string DefinitenessLine(const MatrixDiagnosis& d) {
  const std::string judged = d.Symmetric() ? "" : " (judged on the symmetric part (M + M^T) / 2)";
  if (d.PositiveDefinite()) return "positive definite" + judged;
  const int k = *d.choleskyFailsAt + 1;
  const std::string block = k == 1 ? "variable 1" : "variables 1 to " + std::to_string(k);
  return "not positive definite" + judged + ": Cholesky pivot " + Number(d.choleskyPivot) + " at variable " +
         std::to_string(k) + ", so the block of " + block + " is not";
}

// A tiny (or huge) determinant as mantissa and power of ten, rebuilt from
// its logarithm so that it never underflows. The mantissa is rounded to the
// digits shown first, so that 9.9999997 becomes 1 of the next decade.
std::string LogarithmicDeterminant(const MatrixDiagnosis& d) {
  constexpr Extended kShownDigits = 1e5L;  // six significant digits
  Extended exponent = std::floor(d.log10Determinant);
  Extended mantissa =
      std::round(std::pow(10.0L, d.log10Determinant - exponent) * kShownDigits) / kShownDigits;
  if (mantissa >= 10) {
    mantissa /= 10;
    exponent += 1;
  }
  return (d.determinantSign < 0 ? "-" : "") + Number(mantissa) + "e" +
         std::to_string(static_cast<long long>(exponent)) + " (log10 |det| = " + Number(d.log10Determinant) +
         ")";
}

std::string DeterminantLine(const MatrixDiagnosis& d) {
  if (d.determinantSign == 0) return "determinant 0: singular";
  if (std::fabs(d.log10Determinant) > kPlainDeterminantDecades || d.determinant == 0) {
    return "determinant " + LogarithmicDeterminant(d);
  }
  return "determinant " + Number(d.determinant);
}

std::string ConditionLine(const MatrixDiagnosis& d) {
  const std::string start = "condition number (1-norm) ";
  if (d.determinantSign == 0) return start + "infinite: singular";
  if (!d.condition) return start + "too large to compute: numerically singular";
  const double c = *d.condition;
  std::string line = start + Number(c);
  if (c * DBL_EPSILON >= 1) {
    line += ": numerically singular";
  } else if (c >= kIllConditioned) {
    line += ": ill-conditioned, about " + std::to_string(static_cast<int>(std::log10(c))) +
            " of the 16 significant digits may be lost";
  }
  return line;
}

}  // namespace

std::vector<std::string> DiagnosisLines(const MatrixDiagnosis& d) {
  if (d.order <= 0) return {"check: no variables, nothing to check"};
  std::vector<std::string> lines = {SymmetryLine(d),     DiagonalLine(d),    RangeLine(d),
                                    DefinitenessLine(d), DeterminantLine(d), ConditionLine(d)};
  for (std::string& line : lines) line = "check: " + line;
  return lines;
}

}  // namespace qalt::output
