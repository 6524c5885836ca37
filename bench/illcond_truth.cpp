// How far the fast engine's bound is from what the reference engine does, on
// each matrix file named on the command line (not a benchmark of speed):
//   illcond_truth [--pairs] FILE...
// For every pair it takes the reference engine's value (one factorised minor
// per cofactor), the exact value (a ball inverse at rising precision) and the
// printed renderings of both, and the fast engine's radius for the pair
// (what its planner would need to certify it), then prints per file:
// - how many printed reference values differ from the exact ones (its own
//   rounding noise: no bound around the exact value can predict those);
// - the observed error of the reference, and how many pairs lie within
//   that error (uniform, or in the shape of our radius scaled to fit the
//   observations) of a rounding boundary: the truly uncertain ones;
// - how many pairs our radius certifies, and how many it would with the
//   radius shrunk by 2, 4, ... (how loose the bound is for this matrix), for
//   the first radius and the tighter one;
// - the share of each term of the radius, for the median pair.
// With --pairs, one line per pair as well.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arb.h>
#include <arb_mat.h>

#include "core/decimal_rounding.h"
#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/fast/reference_error_model.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/support/bound_arithmetic.h"
#include "stats/support/sweep_order.h"
#include "stats/sweep/exact_engine.h"

namespace {

using qalt::Extended;

class Collector : public qalt::PairConsumer {
 public:
  void Partial(int, int, Extended p) override { values.push_back(p); }
  void RowComplete(int) override {}
  std::vector<Extended> values;
};

std::string Rendered(Extended p) {
  const std::string digits = qalt::ThousandthsDigits(qalt::ReduceToLeadingDigits(std::fabs(p)));
  return (p < 0 && !qalt::RoundsToZero(digits) ? "-" : "") + digits;
}

// The exact p of every pair in sweep order, to about 2^-100 (two doubles
// summed in extended): a ball inverse at rising precision.
std::vector<Extended> ExactValues(const qalt::MatrixStore& store) {
  const int n = store.MatrixOrder;
  const std::vector<qalt::SweepPair> pairs = qalt::PairsInSweepOrder(n);
  std::vector<Extended> values;
  for (long prec = 192;; prec *= 2) {
    arb_mat_t a, x;
    arb_mat_init(a, n, n);
    arb_mat_init(x, n, n);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) arb_set_d(arb_mat_entry(a, r, c), store.CorrMatrix[r][c]);
    }
    bool ok = arb_mat_inv(x, a, prec) != 0;
    arb_t p, q;
    arb_init(p);
    arb_init(q);
    arf_t hi, lo;
    arf_init(hi);
    arf_init(lo);
    values.clear();
    for (const auto [i, j] : pairs) {
      if (!ok) break;
      // p = -X[j][i] / sqrt(X[i][i] X[j][j]) (det M > 0 for these matrices;
      // the sign of det is checked by the caller against the reference).
      arb_mul(q, arb_mat_entry(x, i, i), arb_mat_entry(x, j, j), prec);
      arb_sqrt(q, q, prec);
      arb_div(p, arb_mat_entry(x, j, i), q, prec);
      arb_neg(p, p);
      if (arb_rel_accuracy_bits(p) < 80) {
        ok = false;
        break;
      }
      const double h = arf_get_d(arb_midref(p), ARF_RND_NEAR);
      arf_set_d(hi, h);
      arf_sub(lo, arb_midref(p), hi, 64, ARF_RND_NEAR);
      values.push_back(static_cast<Extended>(h) + arf_get_d(lo, ARF_RND_NEAR));
    }
    arf_clear(hi);
    arf_clear(lo);
    arb_clear(p);
    arb_clear(q);
    arb_mat_clear(a);
    arb_mat_clear(x);
    if (ok) return values;
  }
}

// The fast engine's radius on p for each pair, as its planner works it out
// (fast_plan.cpp, without the final slack), and the terms of the radius of
// the off-diagonal cofactor for the breakdown; nothing when no model exists.
struct RadiusTerms {
  double pRadius = 0;
  double tightRadius = 0;  // the same from the tighter radii (ReferenceModel::TightRadius)
  double offDiagonal = 0;  // the part of the p radius from C(i, j)'s radius
  double diagonal = 0;     // from the diagonals' relative radii
};

struct ModelFacts {
  double observedGrowth = 0, g = 0, beta = 0, kappa2 = 0;
  std::vector<RadiusTerms> terms;
};

std::optional<ModelFacts> FastRadii(const qalt::MatrixStore& store) {
  using namespace qalt::fast;
  const int n = store.MatrixOrder;
  double largest = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) largest = std::max(largest, std::fabs(store.CorrMatrix[r][c]));
  }
  std::optional<Inverse> inverse = FactoriseByLu(store.CorrMatrix, n);
  if (!inverse) return std::nullopt;
  ModelFacts facts;
  facts.observedGrowth = inverse->lrMax * inverse->ucMax / largest;
  const std::optional<double> g = GrowthAllowance(*inverse, largest);
  if (!g) return std::nullopt;
  facts.g = *g;
  facts.beta = ReferenceBackwardError(n, *g, largest);
  if (!Invert(*inverse)) return std::nullopt;
  const std::optional<InverseBound> bound = BoundInverse(*inverse);
  if (!bound) return std::nullopt;
  facts.kappa2 = bound->frobenius * (n - 1) * facts.beta;
  const std::optional<ReferenceModel> model = ReferenceModel::Make(*inverse, *bound, *g, facts.beta, largest);
  if (!model) return std::nullopt;
  std::vector<double> tightDiagonal(n);
  for (int k = 0; k < n; ++k) tightDiagonal[k] = model->TightRadius(k, k);
  const auto radiusOfP = [&](int i, int j, Extended di, Extended dj, Extended dx, RadiusTerms* t) {
    const Extended ci = inverse->At(i, i), cj = inverse->At(j, j);
    const Extended ri = di / std::fabs(ci), rj = dj / std::fabs(cj);
    const Extended q = std::sqrt(ci * cj);
    const Extended shrink = std::sqrt((1 - ri) * (1 - rj));
    const Extended ax = std::fabs(static_cast<Extended>(inverse->At(j, i)));
    const double off = static_cast<double>(dx / shrink / q),
                 diagonal = static_cast<double>(ax * (1 / shrink - 1) / q);
    if (t) t->offDiagonal = off, t->diagonal = diagonal;
    return (ri < 1 && rj < 1) ? off + diagonal : INFINITY;
  };
  for (const auto [i, j] : qalt::PairsInSweepOrder(n)) {
    RadiusTerms t;
    t.pRadius = radiusOfP(i, j, model->Radius(i, i), model->Radius(j, j), model->Radius(i, j), &t);
    t.tightRadius = radiusOfP(i, j, tightDiagonal[i], tightDiagonal[j], model->TightRadius(i, j), nullptr);
    facts.terms.push_back(t);
  }
  return facts;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

void Report(const std::string& path, bool perPair) {
  qalt::MatrixStore store;
  qalt::LoadMatrixFile(path, store);
  const int n = store.MatrixOrder;
  Collector reference, exact;
  qalt::SweepProgress progress;
  qalt::RunReferenceSweep(store, reference, progress, qalt::ThreadsWorthUsing(n));
  qalt::SweepProgress exactProgress;
  qalt::RunExactSweep(store, exact, exactProgress);
  const std::vector<Extended> truth = ExactValues(store);
  qalt::FastSweepStats stats;
  Collector fast;
  qalt::SweepProgress fastProgress;
  qalt::RunFastSweep(store, fast, fastProgress, &stats);
  const std::optional<ModelFacts> facts = FastRadii(store);

  const std::size_t pairs = truth.size();
  int differing = 0, exactMismatch = 0;
  std::vector<double> error(pairs), distance(pairs);
  for (std::size_t k = 0; k < pairs; ++k) {
    if (Rendered(reference.values[k]) != Rendered(exact.values[k])) ++differing;
    if (Rendered(truth[k]) != Rendered(exact.values[k])) ++exactMismatch;
    error[k] = static_cast<double>(std::fabs(reference.values[k] - truth[k]));
    distance[k] = static_cast<double>(qalt::DistanceToRoundingBoundary(std::fabs(truth[k])));
  }
  const double maxError = *std::max_element(error.begin(), error.end());
  int withinMax = 0, withinTenMax = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    withinMax += distance[k] < maxError;
    withinTenMax += distance[k] < 10 * maxError;
  }
  std::printf("%s: N = %d, %zu pairs; fast engine: %d certified, %d by reference%s, %d more for the sums%s\n",
              path.c_str(), n, pairs, stats.certifiedPairs, stats.referencePairs,
              stats.wholesale ? " (wholesale)" : "", stats.sumReferencePairs,
              stats.exactSums ? " (all: sums recomputed)" : "");
  std::printf("  printed reference != printed exact: %d%s\n", differing,
              exactMismatch ? "  (ball midpoints disagree with the exact engine!)" : "");
  std::printf("  reference error |p_ref - p|: median %.3g, 99%% %.3g, max %.3g\n", Quantile(error, 0.5),
              Quantile(error, 0.99), maxError);
  std::printf("  exact p within the largest observed error of a boundary: %d; within 10x: %d\n", withinMax,
              withinTenMax);
  if (!facts) {
    std::printf("  no model of the reference's error (the whole-matrix bound does not hold)\n");
    return;
  }
  std::printf("  model: observed growth %.3g, g %.3g, beta %.3g (beta / u = %.3g), kappa2 %.3g\n",
              facts->observedGrowth, facts->g, facts->beta, facts->beta / 0x1p-53, facts->kappa2);
  std::vector<double> looseness, shareOff;
  double fitted = 0;  // the largest observed error over our radius
  for (std::size_t k = 0; k < pairs; ++k) {
    const RadiusTerms& t = facts->terms[k];
    looseness.push_back(t.pRadius / std::max(error[k], 1e-300));
    shareOff.push_back(t.offDiagonal / t.pRadius);
    fitted = std::max(fitted, error[k] / t.pRadius);
  }
  std::printf("  our radius / observed error: median %.3g, 1%% %.3g; radius median %.3g\n",
              Quantile(looseness, 0.5), Quantile(looseness, 0.01),
              Quantile(
                  [&] {
                    std::vector<double> r;
                    for (const RadiusTerms& t : facts->terms) r.push_back(t.pRadius);
                    return r;
                  }(),
                  0.5));
  std::printf("  share of C(i, j)'s own radius in p's: median %.3g\n", Quantile(shareOff, 0.5));
  int shapedOne = 0, shapedTen = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const double r = facts->terms[k].pRadius * fitted;
    shapedOne += distance[k] < r;
    shapedTen += distance[k] < 10 * r;
  }
  std::printf("  within our radius x %.3g (fitted to the largest error) of a boundary: %d; x10: %d\n", fitted,
              shapedOne, shapedTen);
  std::printf("  left open by our radius shrunk by:");
  for (const double shrink : {1.0, 2.0, 4.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6}) {
    int open = 0;
    for (std::size_t k = 0; k < pairs; ++k) open += !(distance[k] > facts->terms[k].pRadius / shrink);
    std::printf(" %g: %d", shrink, open);
  }
  std::printf("\n");
  std::printf("  left open by the tighter radius shrunk by:");
  for (const double shrink : {1.0, 2.0, 4.0, 10.0, 100.0}) {
    int open = 0;
    for (std::size_t k = 0; k < pairs; ++k) open += !(distance[k] > facts->terms[k].tightRadius / shrink);
    std::printf(" %g: %d", shrink, open);
  }
  std::printf("\n");
  if (!perPair) return;
  const std::vector<qalt::SweepPair> order = qalt::PairsInSweepOrder(n);
  for (std::size_t k = 0; k < pairs; ++k) {
    std::printf("  %d %d exact %.18Lf ref %.18Lf err %.3g dist %.3g radius %.3g %s %s\n", order[k].i,
                order[k].j, truth[k], reference.values[k], error[k], distance[k], facts->terms[k].pRadius,
                Rendered(exact.values[k]).c_str(), Rendered(reference.values[k]).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool perPair = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--pairs") {
      perPair = true;
      continue;
    }
    try {
      Report(argv[k], perPair);
    } catch (const qalt::Error& error) {
      std::fprintf(stderr, "illcond_truth: %s: %s\n", argv[k], error.what());
      return 1;
    }
    std::fflush(stdout);
  }
  return 0;
}
