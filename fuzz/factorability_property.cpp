// The factorability functions beside the report (Bartlett's test, the
// anti-image matrices, the adequacy from the inverse, the drop procedure,
// smoothing) on matrices spelt by raw bytes: each ends, throws nothing, and
// returns either a result in which every number is finite or a refusal that
// says what and where.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/byte_matrix.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "stats/factorability/adequacy_drop.h"
#include "stats/factorability/anti_image.h"
#include "stats/factorability/bartlett_sphericity.h"
#include "stats/factorability/inverse_adequacy.h"
#include "stats/factorability/nearest_correlation.h"

namespace qalt::fuzz {
namespace {

// Few enough iterations that a slowly converging matrix stays quick.
constexpr int kSmoothingIterations = 40;

bool Finite(const std::optional<double>& x) { return !x || std::isfinite(*x); }

bool Finite(const TReal2DArray& m) {
  for (const auto& row : m) {
    for (const double x : row) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

bool Finite(const InverseAdequacy& a) {
  for (const auto& msa : a.msa) {
    if (!Finite(msa)) return false;
  }
  return Finite(a.kmo);
}

Violation CheckRefusal(const Refusal& refusal, int order, const char* function) {
  const std::string text = RefusalText(refusal);
  const std::string where = std::string(function) + "'s refusal \"" + text + "\"";
  if (text.empty()) return std::string(function) + " refuses without a reason";
  if (CheckSentences({text + "."}, function)) return where + " writes a number with a decimal comma";
  const auto outside = [&](const std::optional<int>& k) { return k && (*k < 0 || *k >= order); };
  if (outside(refusal.row) || outside(refusal.column)) return where + " names a place outside the matrix";
  return std::nullopt;
}

template <class T, class Judge>
Violation CheckOutcome(const Outcome<T>& outcome, int order, const char* function, Judge finite) {
  if (!outcome.ok()) return CheckRefusal(outcome.refusal(), order, function);
  if (!finite(outcome.value())) return std::string(function) + " reports a number that is not finite";
  return std::nullopt;
}

bool FiniteTest(const SphericityTest& t) {
  return std::isfinite(t.chi2) && std::isfinite(t.df) && std::isfinite(t.logDeterminant) &&
         std::isfinite(t.tail.pValue) && std::isfinite(t.tail.log10PValue) && t.tail.pValue > 0 &&
         t.tail.pValue <= 1;
}

bool FiniteImage(const AntiImage& image) {
  return Finite(image.covariance) && Finite(image.correlation) && Finite(image.adequacy);
}

bool FiniteDrop(const DropResult& drop) {
  for (const DropStep& step : drop.steps) {
    if (!Finite(step.msa) || !Finite(step.kmoAfter)) return false;
  }
  return Finite(drop.initial) && Finite(drop.final);
}

// The drop procedure keeps the variables it did not remove, each once.
Violation CheckDropped(const DropResult& drop, int order) {
  if (drop.kept.size() + drop.steps.size() != static_cast<std::size_t>(order)) {
    return "the drop procedure loses or repeats variables";
  }
  if (drop.final.msa.size() != drop.kept.size())
    return "the drop procedure's final MSAs are not the kept ones";
  return std::nullopt;
}

bool ProperSmoothing(const Smoothing& s) {
  const int n = static_cast<int>(s.matrix.size());
  for (int i = 0; i < n; ++i) {
    if (s.matrix[i][i] != 1) return false;
    for (int j = 0; j < i; ++j) {
      if (s.matrix[i][j] != s.matrix[j][i]) return false;
    }
  }
  return Finite(s.matrix) && std::isfinite(s.maxChange) && s.row >= 0 && s.row < n && s.column >= 0 &&
         s.column < n && s.iterations <= kSmoothingIterations;
}

// The smoothed matrix is positive definite with a unit diagonal, so every
// inverse-based measure exists for it.
Violation CheckSmoothed(const Outcome<Smoothing>& smoothing, int order) {
  if (Violation v = CheckOutcome(smoothing, order, "smoothing", [](const Smoothing&) { return true; }))
    return v;
  if (!smoothing.ok()) return std::nullopt;
  if (!ProperSmoothing(smoothing.value())) return "smoothing gives no symmetric unit-diagonal finite matrix";
  const Outcome<InverseAdequacy> adequacy = InverseAdequacyOf(smoothing.value().matrix);
  if (!adequacy.ok()) return "the smoothed matrix is refused: " + RefusalText(adequacy.refusal());
  if (!Finite(adequacy.value())) return "the smoothed matrix's adequacy is not finite";
  return std::nullopt;
}

// Byte k from the end (0 the last), or 0.
unsigned ByteFromEnd(std::string_view bytes, std::size_t k) {
  return bytes.size() > k ? static_cast<unsigned char>(bytes[bytes.size() - 1 - k]) : 0;
}

// A number of cases from the last byte: small ones, where Bartlett's
// multiplier changes sign, and large ones.
std::int64_t CasesOf(std::string_view bytes) {
  const unsigned code = ByteFromEnd(bytes, 0);
  return code < 192 ? static_cast<std::int64_t>(code) - 8 : std::int64_t{1} << (code - 192);
}

double ThresholdOf(std::string_view bytes) {
  const unsigned code = ByteFromEnd(bytes, 1);
  return code == 255 ? std::nan("") : code / 200.0;
}

Violation CheckFactorable(std::string_view bytes) {
  const MatrixStore store = ByteMatrix(bytes, 1, kLargestPipelineOrder);
  const TReal2DArray& m = store.CorrMatrix;
  const int n = store.MatrixOrder;
  if (Violation v = CheckOutcome(BartlettSphericity(m, CasesOf(bytes)), n, "Bartlett's test", FiniteTest)) {
    return v;
  }
  if (Violation v = CheckOutcome(AntiImageMatrices(m), n, "the anti-image", FiniteImage)) return v;
  if (Violation v = CheckOutcome(InverseAdequacyOf(m), n, "the adequacy",
                                 [](const InverseAdequacy& a) { return Finite(a); })) {
    return v;
  }
  const Outcome<DropResult> drop = DropBelow(m, ThresholdOf(bytes));
  if (Violation v = CheckOutcome(drop, n, "the drop procedure", FiniteDrop)) return v;
  if (drop.ok()) {
    if (Violation v = CheckDropped(drop.value(), n)) return v;
  }
  SmoothingOptions options;
  options.maxIterations = kSmoothingIterations;
  return CheckSmoothed(NearestCorrelation(m, options), n);
}

}  // namespace

Violation CheckFactorability(std::string_view bytes) {
  return GuardedCheck([&] { return CheckFactorable(bytes); });
}

}  // namespace qalt::fuzz
