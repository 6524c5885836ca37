#include "stats/factorability/factorability.h"

#include <algorithm>
#include <utility>

namespace qalt {

TReal2DArray ComputedMatrix(const MatrixStore& store) {
  const auto order = static_cast<std::size_t>(std::max(store.MatrixOrder, 0));
  TReal2DArray m;
  m.reserve(order);
  for (std::size_t i = 0; i < order && i < store.CorrMatrix.size(); ++i) {
    const std::vector<double>& row = store.CorrMatrix[i];
    m.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(order, row.size())));
  }
  return m;
}

Outcome<SmoothingNote> SmoothStore(MatrixStore& store, const SmoothingOptions& options) {
  Outcome<Smoothing> smoothed = NearestCorrelation(ComputedMatrix(store), options);
  if (!smoothed.ok()) return smoothed.refusal();
  Smoothing& s = smoothed.value();
  SmoothingNote note;
  note.tolerance = options.tolerance;
  note.iterations = s.iterations;
  note.converged = s.converged;
  // A positive definite correlation matrix is kept as it was read, even
  // where its upper triangle differs from the lower one the results take.
  if (!note.Changed()) return note;
  note.maxChange = s.maxChange;
  note.row = s.row;
  note.column = s.column;
  store.CorrMatrix = std::move(s.matrix);
  return note;
}

Factorability ComputeFactorability(const MatrixStore& store, const FactorabilityRequest& request,
                                   bool antiImage) {
  Factorability f;
  f.request = request;
  if (!request.cases && !antiImage && !request.dropBelow) return f;
  // One factorisation and inverse for all three, of the stored matrix
  // itself where it is that block already (a copy is 134 MB at 4096
  // variables).
  const auto order = static_cast<std::size_t>(std::max(store.MatrixOrder, 0));
  const bool whole = store.CorrMatrix.size() == order &&
                     std::all_of(store.CorrMatrix.begin(), store.CorrMatrix.end(),
                                 [&](const std::vector<double>& row) { return row.size() == order; });
  TReal2DArray copy;
  if (!whole) copy = ComputedMatrix(store);
  const TReal2DArray& m = whole ? store.CorrMatrix : copy;
  // Only the drop procedure needs the factorisation's own copy of m.
  Outcome<InvertedCorrelation> inverted = InvertCorrelation(m, request.dropBelow.has_value());
  if (request.cases) f.bartlett = BartlettSphericity(inverted, static_cast<int>(m.size()), *request.cases);
  if (antiImage) f.antiImage = AntiImageMatrices(inverted, m);
  if (request.dropBelow) f.drop = DropBelow(std::move(inverted), *request.dropBelow);
  return f;
}

}  // namespace qalt
