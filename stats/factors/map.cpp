#include "stats/factors/map.h"

#include <algorithm>
#include <cstddef>

#include "stats/index_threads.h"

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

}  // namespace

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
  std::vector<Extended> residual(Packed(p, 0), 0);
  std::vector<Extended> variance(static_cast<std::size_t>(p), 0);
  std::vector<Extended> inverse(static_cast<std::size_t>(p), 0);  // 1 / variance
  std::vector<RowSums> rows(static_cast<std::size_t>(p));
  std::vector<int> unexplained(static_cast<std::size_t>(p), -1);  // m -> a variable without partial variance
  const int rowThreads = p >= 256 ? threads : 1;
  for (int m = rank - 1; m >= 1; --m) {
    ThrowIfCancelled(cancel);
    const Extended lambda = s.values[static_cast<std::size_t>(m)];
    const auto v = [&](int i) {
      return static_cast<Extended>(s.vectors[static_cast<std::size_t>(i) * p + m]);
    };
    for (int i = 0; i < p; ++i) {
      variance[static_cast<std::size_t>(i)] += lambda * v(i) * v(i);
      if (variance[static_cast<std::size_t>(i)] <= bound && unexplained[static_cast<std::size_t>(m)] < 0) {
        unexplained[static_cast<std::size_t>(m)] = i;
      }
      inverse[static_cast<std::size_t>(i)] = 1 / variance[static_cast<std::size_t>(i)];
    }
    ForEachIndex(p, rowThreads, [&](int i) {
      const Extended weighted = lambda * v(i);
      Extended* row = &residual[Packed(i, 0)];
      const Extended inverseI = inverse[static_cast<std::size_t>(i)];
      RowSums sums;
      for (int j = 0; j < i; ++j) {
        row[j] += weighted * v(j);
        const Extended c2 = row[j] * row[j] * inverseI * inverse[static_cast<std::size_t>(j)];
        sums.squared += c2;
        sums.fourth += c2 * c2;
      }
      row[i] = variance[static_cast<std::size_t>(i)];
      rows[static_cast<std::size_t>(i)] = sums;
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
