// Olsson's two-step estimate (Olsson 1979, Psychometrika 44, 443-460): the
// thresholds are the normal quantiles of each variable's cumulative
// proportions, and each pair's r maximises the likelihood of its table
//
//   L(r) = sum over cells of n_ij log pi_ij(r),
//
// pi_ij the bivariate normal probability of the cell's rectangle of
// thresholds. Since d Phi2(h, k; r) / dr = phi2(h, k; r) (Plackett), the
// score and its slope come from the density and its r-derivative at the
// rectangles' corners; the score's root is found by Newton's method kept
// inside a bracket.
#include "stats/polychoric/polychoric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "core/error.h"
#include "stats/polychoric/bivariate_normal.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/index_threads.h"

namespace qalt {
namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr std::uint8_t kNoValue = 0xff;
constexpr std::int64_t kMinCases = 3;

// A pair's table with its thresholds, -inf and +inf at the ends, and their
// normal tails.
struct Table {
  std::size_t rows = 0, cols = 0;
  std::vector<Extended> counts;     // rows x cols
  std::vector<Extended> a, b;       // rows + 1 and cols + 1
  std::vector<NormalPoint> pa, pb;  // the same with their tails
  // Which cells are reflected in each coordinate (see RectangleProbability).
  std::vector<bool> flipRow, flipCol;
};

struct Evaluation {
  Extended logLikelihood = 0;
  Extended score = 0;  // dL/dr
  Extended slope = 0;  // d2L/dr2
};

// L, its score and its slope at r, over the nonempty cells. Each cell's
// probability is the sum of four orthants in the orientation that puts it
// in the upper right quadrant (as RectangleProbability forms it); the
// orthants at a corner are worked out once for each orientation its cells
// take. The derivatives come from the densities at the cell's corners,
// which are the same in every orientation.
Evaluation Evaluate(const Table& t, double r) {
  const std::size_t stride = t.cols + 1, points = (t.rows + 1) * stride;
  std::vector<DensityTerms> corners(points);
  std::vector<bool> known(points, false);
  // Orientation o: bit 0 reflects X, bit 1 reflects Y; the correlation of
  // the reflected pair is -r where one is.
  std::vector<Extended> orthants(4 * points);
  std::vector<bool> orthantKnown(4 * points, false);
  const UpperOrthants same(r), opposite(-static_cast<Extended>(r));
  const auto corner = [&](std::size_t u, std::size_t v) -> const DensityTerms& {
    const std::size_t at = u * stride + v;
    if (!known[at]) {
      corners[at] = BivariateDensity(t.a[u], t.b[v], r);
      known[at] = true;
    }
    return corners[at];
  };
  const auto orthant = [&](int o, std::size_t u, std::size_t v) {
    const std::size_t at = static_cast<std::size_t>(o) * points + u * stride + v;
    if (!orthantKnown[at]) {
      const NormalPoint h = (o & 1) ? Reflected(t.pa[u]) : t.pa[u];
      const NormalPoint k = (o & 2) ? Reflected(t.pb[v]) : t.pb[v];
      orthants[at] = (o == 1 || o == 2 ? opposite : same).At(h, k);
      orthantKnown[at] = true;
    }
    return orthants[at];
  };
  Evaluation e;
  for (std::size_t i = 0; i < t.rows; ++i) {
    for (std::size_t j = 0; j < t.cols; ++j) {
      const Extended n = t.counts[i * t.cols + j];
      if (n == 0) continue;
      // The orthants above the cell's lower bounds in its orientation: a
      // reflected coordinate's lower bound is the cell's upper one.
      const bool fx = t.flipRow[i], fy = t.flipCol[j];
      const int o = (fx ? 1 : 0) | (fy ? 2 : 0);
      const std::size_t u1 = fx ? i + 1 : i, u2 = fx ? i : i + 1;
      const std::size_t v1 = fy ? j + 1 : j, v2 = fy ? j : j + 1;
      const Extended pi = std::max(
          Extended{0}, orthant(o, u1, v1) - orthant(o, u2, v1) - orthant(o, u1, v2) + orthant(o, u2, v2));
      const DensityTerms& d11 = corner(i + 1, j + 1);
      const DensityTerms& d01 = corner(i, j + 1);
      const DensityTerms& d10 = corner(i + 1, j);
      const DensityTerms& d00 = corner(i, j);
      const Extended d1 = d11.density - d01.density - d10.density + d00.density;
      const Extended d2 = d11.slope - d01.slope - d10.slope + d00.slope;
      if (pi <= 0) {
        e.logLikelihood = -kInf;
        e.score += n * (d1 > 0 ? kInf : -kInf);
        continue;
      }
      const Extended ratio = d1 / pi;
      e.logLikelihood += n * std::log(pi);
      e.score += n * ratio;
      e.slope += n * (d2 / pi - ratio * ratio);
    }
  }
  return e;
}

// Whether every nonempty cell keeps a positive probability at r = sign
// (+1 or -1), where Y = sign X: its rectangle then meets that line.
bool FiniteAtBound(const Table& t, int sign) {
  for (std::size_t i = 0; i < t.rows; ++i) {
    for (std::size_t j = 0; j < t.cols; ++j) {
      if (t.counts[i * t.cols + j] == 0) continue;
      const Extended low = sign > 0 ? t.b[j] : -t.b[j + 1];
      const Extended high = sign > 0 ? t.b[j + 1] : -t.b[j];
      if (!(std::max(t.a[i], low) < std::min(t.a[i + 1], high))) return false;
    }
  }
  return true;
}

// A start near the estimate: Pearson's r of the categories' numbers.
double StartingValue(const Table& t) {
  Extended n = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < t.rows; ++i) {
    for (std::size_t j = 0; j < t.cols; ++j) {
      const Extended c = t.counts[i * t.cols + j];
      n += c;
      sx += c * i;
      sy += c * j;
    }
  }
  const Extended mx = sx / n, my = sy / n;
  Extended xx = 0, yy = 0, xy = 0;
  for (std::size_t i = 0; i < t.rows; ++i) {
    for (std::size_t j = 0; j < t.cols; ++j) {
      const Extended c = t.counts[i * t.cols + j];
      xx += c * (i - mx) * (i - mx);
      yy += c * (j - my) * (j - my);
      xy += c * (i - mx) * (j - my);
    }
  }
  const Extended r = xy / std::sqrt(xx * yy);
  return std::isfinite(r) ? static_cast<double>(std::clamp(r, -0.9L, 0.9L)) : 0.0;
}

// Probes the score towards the bound `sign` where the likelihood stays
// finite there: the first point where it turns towards the inside, or none
// where it grows all the way (the estimate is the bound).
std::optional<double> TurnTowards(const Table& t, int sign) {
  for (int k = 2; k <= 40; k += 2) {
    const double r = sign * (1 - std::ldexp(1.0, -k));
    if (sign * Evaluate(t, r).score < 0) return r;
  }
  return std::nullopt;
}

PairEstimate Estimate(const Table& t) {
  double lo = -1, hi = 1;  // the score is above zero at lo, below at hi
  PairEstimate estimate;
  for (const int sign : {1, -1}) {
    if (!FiniteAtBound(t, sign)) continue;
    const std::optional<double> turn = TurnTowards(t, sign);
    if (!turn) {
      estimate.r = sign;
      estimate.se = std::numeric_limits<double>::quiet_NaN();
      estimate.boundary = sign;
      return estimate;
    }
    (sign > 0 ? hi : lo) = *turn;
  }
  double r = StartingValue(t);
  if (!(r > lo && r < hi)) r = lo + (hi - lo) / 2;
  // Newton's steps, halving the bracket instead where a step would leave
  // it or the likelihood is not concave there. It stops after the first
  // Newton step shorter than 2^-40: convergence is quadratic, so the error
  // after that step is about the square of its length (below 1e-23 for the
  // likelihood's curvature here), far below a unit in the last place of r,
  // and r is the score's root to the precision the score can be evaluated
  // to. It stops too where the bracket closes to neighbouring doubles or
  // the score is exactly zero.
  constexpr double kLastStep = 0x1p-40;
  Evaluation e = Evaluate(t, r);
  for (int iteration = 1; iteration <= 200; ++iteration) {
    estimate.iterations = iteration;
    if (e.score == 0) break;
    (e.score > 0 ? lo : hi) = r;
    const bool newton = e.slope < 0 && std::isfinite(e.score);
    const double step = newton ? static_cast<double>(-e.score / e.slope) : 0;
    if (newton && std::fabs(step) < kLastStep) {
      // The last step; rounding in the score may carry it past the bracket
      // by a few units in the last place, where it is not taken.
      if (r + step > lo && r + step < hi) r += step;
      break;
    }
    double next = r + step;
    if (!newton || !(next > lo && next < hi)) next = lo + (hi - lo) / 2;
    if (next == r || std::nextafter(lo, hi) >= hi) break;
    r = next;
    e = Evaluate(t, r);
  }
  estimate.r = r;
  estimate.se = static_cast<double>(1 / std::sqrt(-e.slope));
  return estimate;
}

Table MakeTable(const std::vector<double>& counts, std::size_t rows, std::size_t cols,
                const std::vector<double>& rowThresholds, const std::vector<double>& colThresholds) {
  Table t;
  t.rows = rows;
  t.cols = cols;
  t.counts.assign(counts.begin(), counts.end());
  t.a.push_back(-kInf);
  t.a.insert(t.a.end(), rowThresholds.begin(), rowThresholds.end());
  t.a.push_back(kInf);
  t.b.push_back(-kInf);
  t.b.insert(t.b.end(), colThresholds.begin(), colThresholds.end());
  t.b.push_back(kInf);
  for (const Extended x : t.a) t.pa.push_back(AtPoint(x));
  for (const Extended x : t.b) t.pb.push_back(AtPoint(x));
  for (std::size_t i = 0; i < rows; ++i) t.flipRow.push_back(ReflectsX(t.a[i], t.a[i + 1]));
  for (std::size_t j = 0; j < cols; ++j) t.flipCol.push_back(ReflectsX(t.b[j], t.b[j + 1]));
  return t;
}

// A name as messages show it: quoted, control characters escaped.
std::string Named(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Each variable's values as category numbers (kNoValue where missing or,
// listwise, where the case is incomplete).
struct Coded {
  std::size_t cases = 0;
  std::vector<std::vector<std::uint8_t>> codes;
  std::vector<std::vector<double>> categories;
  std::vector<std::vector<std::int64_t>> counts;
};

Coded Code(const std::vector<std::vector<double>>& columns, const std::vector<std::string>& names,
           bool pairwise) {
  Coded c;
  const std::size_t p = columns.size();
  c.cases = p == 0 ? 0 : columns[0].size();
  std::vector<bool> complete(c.cases, true);
  if (!pairwise) {
    for (const std::vector<double>& column : columns) {
      for (std::size_t k = 0; k < c.cases; ++k) complete[k] = complete[k] && !std::isnan(column[k]);
    }
  }
  const std::size_t used = static_cast<std::size_t>(std::count(complete.begin(), complete.end(), true));
  const std::string over = pairwise ? "" : " over the " + std::to_string(used) + " complete cases";
  if (!pairwise && used < kMinCases) {
    throw TableError("Only " + std::to_string(used) + " cases have a value for every variable; at least " +
                     std::to_string(kMinCases) + " are needed");
  }
  c.codes.resize(p);
  c.categories.resize(p);
  c.counts.resize(p);
  for (std::size_t v = 0; v < p; ++v) {
    const std::string name = Named(v < names.size() ? names[v] : "column " + std::to_string(v + 1));
    std::vector<double>& values = c.categories[v];
    for (std::size_t k = 0; k < c.cases; ++k) {
      const double x = columns[v][k];
      if (std::isnan(x) || !complete[k]) continue;
      const auto at = std::lower_bound(values.begin(), values.end(), x);
      if (at != values.end() && *at == x) continue;
      if (values.size() == kMaxOrdinalCategories) {
        throw TableError("The variable " + name + " has more than " + std::to_string(kMaxOrdinalCategories) +
                         " distinct values" + over + "; a polychoric correlation takes at most " +
                         std::to_string(kMaxOrdinalCategories) + " categories");
      }
      values.insert(at, x);
    }
    if (values.size() < 2) {
      throw TableError("The variable " + name + " takes " + (values.empty() ? "no value" : "one value only") +
                       over + "; a polychoric correlation needs two categories at least");
    }
    std::vector<std::uint8_t>& codes = c.codes[v];
    codes.assign(c.cases, kNoValue);
    c.counts[v].assign(values.size(), 0);
    for (std::size_t k = 0; k < c.cases; ++k) {
      const double x = columns[v][k];
      if (std::isnan(x) || !complete[k]) continue;
      const auto code =
          static_cast<std::uint8_t>(std::lower_bound(values.begin(), values.end(), x) - values.begin());
      codes[k] = code;
      ++c.counts[v][code];
    }
  }
  return c;
}

struct PairOutcome {
  PairEstimate estimate;
  std::int64_t cases = 0;
  std::optional<Error> error;
};

}  // namespace

std::vector<double> ThresholdsFromCounts(const std::vector<std::int64_t>& counts) {
  std::int64_t total = 0;
  for (const std::int64_t n : counts) total += n;
  std::vector<double> thresholds;
  std::int64_t below = 0;
  for (std::size_t k = 0; k + 1 < counts.size(); ++k) {
    below += counts[k];
    thresholds.push_back(NormalQuantile(static_cast<double>(below) / static_cast<double>(total)));
  }
  return thresholds;
}

PairEstimate EstimatePair(const std::vector<double>& counts, std::size_t rows, std::size_t cols,
                          const std::vector<double>& rowThresholds,
                          const std::vector<double>& colThresholds) {
  return Estimate(MakeTable(counts, rows, cols, rowThresholds, colThresholds));
}

PolychoricResult PolychoricCorrelations(const std::vector<std::vector<double>>& columns,
                                        const std::vector<std::string>& names,
                                        const PolychoricOptions& options) {
  const Coded coded = Code(columns, names, options.pairwise);
  const std::size_t p = columns.size();
  PolychoricResult result;
  result.categories = coded.categories;
  for (std::size_t v = 0; v < p; ++v) result.thresholds.push_back(ThresholdsFromCounts(coded.counts[v]));

  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = i + 1; j < p; ++j) pairs.emplace_back(i, j);
  }
  std::vector<PairOutcome> outcomes(pairs.size());
  const auto name = [&](std::size_t v) {
    return Named(v < names.size() ? names[v] : "column " + std::to_string(v + 1));
  };
  // Each pair wholly on one thread, into its own slot: the same bytes
  // whatever the number of threads.
  const auto work = [&](int index) {
    const auto [i, j] = pairs[static_cast<std::size_t>(index)];
    PairOutcome& out = outcomes[static_cast<std::size_t>(index)];
    const std::size_t rows = coded.categories[i].size(), cols = coded.categories[j].size();
    std::vector<std::int64_t> table(rows * cols, 0);
    const std::uint8_t* x = coded.codes[i].data();
    const std::uint8_t* y = coded.codes[j].data();
    for (std::size_t k = 0; k < coded.cases; ++k) {
      if (x[k] == kNoValue || y[k] == kNoValue) continue;
      ++table[x[k] * cols + y[k]];
    }
    std::int64_t n = 0;
    std::size_t rowsUsed = 0, colsUsed = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      std::int64_t line = 0;
      for (std::size_t s = 0; s < cols; ++s) line += table[r * cols + s];
      n += line;
      rowsUsed += line > 0 ? 1 : 0;
    }
    for (std::size_t s = 0; s < cols; ++s) {
      std::int64_t line = 0;
      for (std::size_t r = 0; r < rows; ++r) line += table[r * cols + s];
      colsUsed += line > 0 ? 1 : 0;
    }
    out.cases = n;
    if (n < kMinCases) {
      out.error = TableError("The variables " + name(i) + " and " + name(j) + " share " + std::to_string(n) +
                             " cases; at least " + std::to_string(kMinCases) + " are needed");
      return;
    }
    if (rowsUsed < 2 || colsUsed < 2) {
      const std::size_t single = rowsUsed < 2 ? i : j;
      out.error = TableError("The variable " + name(single) + " takes one value only over the " +
                             std::to_string(n) + " cases it shares with " + name(single == i ? j : i) +
                             "; a polychoric correlation needs two categories at least");
      return;
    }
    std::vector<double> counts(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
      counts[k] = table[k] == 0 ? options.continuity : static_cast<double>(table[k]);
    }
    out.estimate = EstimatePair(counts, rows, cols, result.thresholds[i], result.thresholds[j]);
  };
  const int threads = options.threads == 0 ? static_cast<int>(AllCores()) : static_cast<int>(options.threads);
  ForEachIndex(static_cast<int>(pairs.size()), std::max(1, threads), work);

  result.matrix.assign(p, std::vector<double>(p, 1.0));
  result.fewestCases = std::numeric_limits<std::int64_t>::max();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    const PairOutcome& out = outcomes[k];
    if (out.error) throw *out.error;
    result.matrix[i][j] = result.matrix[j][i] = out.estimate.r;
    result.se.push_back(out.estimate.se);
    result.cases.push_back(out.cases);
    result.fewestCases = std::min(result.fewestCases, out.cases);
    if (out.estimate.boundary != 0) {
      const bool plus = out.estimate.boundary > 0;
      result.boundary.push_back(
          {i, j, out.estimate.r,
           "the pair " + name(i) + " and " + name(j) + " has no case in a cell that a correlation of " +
               (plus ? "1" : "-1") + " rules out, so its likelihood grows all the way to r = " +
               (plus ? "1" : "-1") + "; a continuity correction (--continuity) keeps the estimate inside"});
    }
  }
  if (pairs.empty()) result.fewestCases = static_cast<std::int64_t>(coded.cases);
  return result;
}

PolychoricResult ComputePolychoric(MatrixStore& store, const PolychoricOptions& options) {
  PolychoricResult result = PolychoricCorrelations(store.DataColumns, store.VariableNames, options);
  store.MatrixOrder = static_cast<std::int32_t>(result.matrix.size());
  store.CorrMatrix = result.matrix;
  store.CaseCount = result.fewestCases;
  store.Missing = options.pairwise ? MissingCases::Pairwise : MissingCases::Listwise;
  // A bound is the estimate, not a clipped value: the user is told which
  // pairs and why.
  for (const BoundaryPair& pair : result.boundary) store.ReadingNotes.push_back(pair.cause);
  return result;
}

}  // namespace qalt
