#include "stats/factors/map.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "stats/support/index_threads.h"

namespace qalt::factors {

namespace {

std::size_t Packed(int i, int j) { return static_cast<std::size_t>(i) * (i + 1) / 2 + j; }

// The first m of the smallest value.
int Smallest(const std::vector<double>& values) {
  return static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
}

struct RowSums {
  Extended squared = 0;
  Extended fourth = 0;
};

constexpr int kLanes = 4;

// Row i of one step: residual[j] += weighted v[j], and the sums over j < i of
// t = residual[j]^2 / d_j and of t^2, in four lanes by j mod 4 added in a
// fixed order: the same bytes from the baseline loops and the AVX2 ones.
// In double, the residual's error is within (p - m) epsilon of
// sqrt(d_i d_j) (Cauchy-Schwarz over the remaining components), so a
// partial correlation's is within (p - m) epsilon, 5e-13 at 4096 variables.
[[gnu::always_inline]] inline RowSums RowBody(int i, double weighted, const double* v, const double* inverse,
                                              double* row) {
  double squared[kLanes] = {};
  double fourth[kLanes] = {};
  int j = 0;
  for (; j + kLanes <= i; j += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      const double c = row[j + l] + weighted * v[j + l];
      row[j + l] = c;
      const double t = c * c * inverse[j + l];
      squared[l] += t;
      fourth[l] += t * t;
    }
  }
  double squaredRest = 0;
  double fourthRest = 0;
  for (; j < i; ++j) {
    const double c = row[j] + weighted * v[j];
    row[j] = c;
    const double t = c * c * inverse[j];
    squaredRest += t;
    fourthRest += t * t;
  }
  const Extended inverseI = inverse[i];
  RowSums sums;
  sums.squared =
      (static_cast<Extended>((squared[0] + squared[1]) + (squared[2] + squared[3])) + squaredRest) * inverseI;
  sums.fourth = (static_cast<Extended>((fourth[0] + fourth[1]) + (fourth[2] + fourth[3])) + fourthRest) *
                inverseI * inverseI;
  return sums;
}

RowSums RowBaseline(int i, double weighted, const double* v, const double* inverse, double* row) {
  return RowBody(i, weighted, v, inverse, row);
}

__attribute__((target("avx2"))) RowSums RowAvx2(int i, double weighted, const double* v,
                                                const double* inverse, double* row) {
  return RowBody(i, weighted, v, inverse, row);
}

using RowStep = RowSums (*)(int, double, const double*, const double*, double*);

std::atomic<RowStep>& ChosenRowStep() {
  static std::atomic<RowStep> chosen{HasAvx2() ? RowAvx2 : RowBaseline};
  return chosen;
}

}  // namespace

void UseMapRowForm(KernelForm form) { ChosenRowStep() = UsesAvx2(form) ? RowAvx2 : RowBaseline; }

Criterion<MapValues> MinimumAveragePartial(const SymmetricMatrix& r, const Spectrum& s, int threads,
                                           const CancelToken* cancel) {
  Criterion<MapValues> result;
  const int p = r.order;
  if (p < 2) {
    result.gap = FactorGap{FactorGapKind::TooFewVariables, static_cast<double>(p)};
    return result;
  }
  const double bound = ZeroEigenvalueBound(p, s.values.front());
  if (s.values.back() < -bound) {
    result.gap = FactorGap{FactorGapKind::NotSemidefinite, s.values.back()};
    return result;
  }
  const int rank = static_cast<int>(
      std::count_if(s.values.begin(), s.values.end(), [bound](double value) { return value > bound; }));
  const Extended pairs = static_cast<Extended>(p) * (p - 1) / 2;

  std::vector<double> squared(static_cast<std::size_t>(p), 0);
  std::vector<double> fourth(static_cast<std::size_t>(p), 0);
  {
    Extended sum2 = 0;
    Extended sum4 = 0;
    for (int i = 1; i < p; ++i) {
      for (int j = 0; j < i; ++j) {
        const Extended c = r(i, j);
        sum2 += c * c;
        sum4 += c * c * c * c;
      }
    }
    squared[0] = static_cast<double>(sum2 / pairs);
    fourth[0] = static_cast<double>(sum4 / pairs);
  }

  // The residual of the components m .. rank - 1 (from 0), lower triangle,
  // and where the last m is whose partial variances are all positive.
  std::vector<double> residual(Packed(p, 0), 0);
  std::vector<double> variance(static_cast<std::size_t>(p), 0);
  std::vector<double> inverse(static_cast<std::size_t>(p), 0);  // 1 / variance
  std::vector<double> column(static_cast<std::size_t>(p), 0);   // component m's vector
  std::vector<RowSums> rows(static_cast<std::size_t>(p));
  std::vector<int> unexplained(static_cast<std::size_t>(p), -1);  // m -> a variable without partial variance
  const RowStep rowStep = ChosenRowStep().load(std::memory_order_relaxed);
  const int rowThreads = p >= 256 ? threads : 1;
  for (int m = rank - 1; m >= 1; --m) {
    ThrowIfCancelled(cancel);
    const double lambda = s.values[static_cast<std::size_t>(m)];
    for (int i = 0; i < p; ++i) {
      const double v = s.vectors[static_cast<std::size_t>(i) * p + m];
      column[static_cast<std::size_t>(i)] = v;
      variance[static_cast<std::size_t>(i)] += lambda * v * v;
      if (variance[static_cast<std::size_t>(i)] <= bound && unexplained[static_cast<std::size_t>(m)] < 0) {
        unexplained[static_cast<std::size_t>(m)] = i;
      }
      inverse[static_cast<std::size_t>(i)] = 1 / variance[static_cast<std::size_t>(i)];
    }
    ForEachIndex(p, rowThreads, [&](int i) {
      rows[static_cast<std::size_t>(i)] = rowStep(i, lambda * column[static_cast<std::size_t>(i)],
                                                  column.data(), inverse.data(), &residual[Packed(i, 0)]);
    });
    RowSums total;
    for (const RowSums& row : rows) {
      total.squared += row.squared;
      total.fourth += row.fourth;
    }
    squared[static_cast<std::size_t>(m)] = static_cast<double>(total.squared / pairs);
    fourth[static_cast<std::size_t>(m)] = static_cast<double>(total.fourth / pairs);
  }

  // The partial variances only fall as m grows: the values hold up to the
  // first m that leaves a variable none.
  int defined = rank;
  for (int m = 1; m < rank; ++m) {
    if (unexplained[static_cast<std::size_t>(m)] >= 0) {
      defined = m;
      break;
    }
  }
  MapValues values;
  values.squared.assign(squared.begin(), squared.begin() + defined);
  values.fourth.assign(fourth.begin(), fourth.begin() + defined);
  values.suggestedSquared = Smallest(values.squared);
  values.suggestedFourth = Smallest(values.fourth);
  if (defined < rank) {
    values.rest =
        FactorGap{FactorGapKind::ExplainedWholly, 0, unexplained[static_cast<std::size_t>(defined)], defined};
  } else if (rank < p) {
    values.rest = FactorGap{FactorGapKind::Singular, s.values[static_cast<std::size_t>(rank)], 0, rank};
  }
  result.value = std::move(values);
  return result;
}

}  // namespace qalt::factors
