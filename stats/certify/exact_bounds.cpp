// The enclosures of the exact results from the double inverse, shared by the
// exact engine's first stage and the certificates of the machine-readable
// outputs.
#include "stats/certify/exact_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/decimal_rounding.h"
#include "core/error.h"
#include "stats/certify/rendering_key.h"
#include "stats/certify/value_enclosures.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/inverse/column_residuals.h"
#include "stats/inverse/inverse_bound.h"
#include "stats/inverse/lu_inverse.h"
#include "stats/inverse/whole_inverse.h"
#include "stats/support/ahead_pool.h"
#include "stats/support/dense_kernels.h"
#include "stats/support/index_threads.h"
#include "stats/support/sweep_order.h"
#include "stats/sweep/sweep_record.h"

namespace qalt {
namespace {

// Each bound below is a few extended operations on doubles away from exact
// (each off by at most 2^-64 of its result); widened by this much of its
// magnitude it is certain.
constexpr Extended kOperationsMargin = 0x1p-56L;
// Sums of up to 32640 positive terms are off by less than 2^-48 of the sum,
// of up to 2^23 (beyond 4096 variables) by less than 2^-40.
Extended SumMargin(std::size_t terms) { return terms <= 32640 ? 0x1p-40L : 0x1p-32L; }

Extended Down(Extended x, Extended margin = kOperationsMargin) { return x - std::fabs(x) * margin; }
Extended Up(Extended x, Extended margin = kOperationsMargin) { return x + std::fabs(x) * margin; }

// The double at or above x.
double RoundedUp(Extended x) {
  const double d = static_cast<double>(x);
  return d < x ? std::nextafter(d, HUGE_VAL) : d;
}

// Whether a and b render alike: from their rounded thousandths where both
// are certain without the digits (as they are for all but values within
// about 1e-15 of a rounding boundary; read from the bits, as the report's
// writer does, which spares the x87 rounding-mode switches), else from their
// keys. A key is the rounded digits, with "-" before those of a negative
// value that does not round to zero.
bool RenderAlike(const Extended& a, const Extended& b) {
  const std::optional<std::uint64_t> ta = ExactThousandths(BitsOf(a));
  const std::optional<std::uint64_t> tb = ExactThousandths(BitsOf(b));
  if (ta && tb) return *ta == *tb && (*ta == 0 || (a < 0) == (b < 0));
  return exact::RenderingKey(a) == exact::RenderingKey(b);
}

// Whether every point of the enclosure renders as `value` does. Once every
// point within `radius` of `mid` renders alike, a value among them renders
// so too, which spares the comparison of the renderings for nearly every
// value: |value - mid| is off by 2^-64 of itself and the shrunk radius by
// as much, both inside the 2^-60 taken off.
bool CertainlyRendersAs(Extended value, const ValueInterval& exact) {
  const Extended mid = (exact.low + exact.high) / 2;
  const Extended radius = (exact.high - exact.low) / 2 * (1 + 0x1p-50L) + std::fabs(mid) * 0x1p-60L;
  if (!RendersAlikeWithin(mid, radius)) return false;
  return std::fabs(value - mid) <= radius * (1 - 0x1p-60L) || RenderAlike(mid, value);
}

// work(begin, end) over consecutive ranges that cover [0, count), on a few
// threads (this one among them) where the count is worth them, each in the
// caller's floating-point environment; rethrows a range's failure.
template <class Work>
void ForEachRange(std::size_t count, const Work& work) {
  // A thread costs about what a few hundred pairs do.
  constexpr std::size_t kLeastPerThread = 4096;
  constexpr std::size_t kMostThreads = 4;
  const std::size_t ranges =
      std::min<std::size_t>({AllCores(), kMostThreads, std::max<std::size_t>(count / kLeastPerThread, 1)});
  const std::size_t share = (count + ranges - 1) / ranges;
  const int rangeCount = static_cast<int>(ranges);
  ForEachIndex(rangeCount, rangeCount, [&](int k) {
    const std::size_t begin = static_cast<std::size_t>(k) * share;
    if (begin < count) work(begin, std::min(begin + share, count));
  });
}

ValueCertificate CertificateOf(Extended value, const ValueEnclosure* exact, bool certainByEngine) {
  ValueCertificate certificate;
  if (!std::isfinite(value)) return certificate;
  certificate.certain = certainByEngine;
  if (!exact || exact->kind != EnclosureKind::Enclosed) return certificate;
  const Extended nearestDouble = static_cast<double>(value);
  Extended reach = 0;
  for (const Extended v : {value, nearestDouble}) {
    reach = std::max({reach, v - exact->value.low, exact->value.high - v});
  }
  const double bound = RoundedUp(Up(reach));
  if (std::isfinite(bound)) certificate.errorBound = bound;
  certificate.certain = certainByEngine || CertainlyRendersAs(value, exact->value);
  return certificate;
}

// The certificate of the exact engine's double nearest the exact value:
// the exact value lies within half the gap from it to the next double away
// from zero (the wider of its two gaps), and not below the smallest double
// that bounds half the smallest gap.
ValueCertificate NearestDoubleCertificate(double nearest) {
  const double magnitude = std::fabs(nearest);
  const double gap = std::nextafter(magnitude, HUGE_VAL) - magnitude;
  ValueCertificate certificate;
  certificate.errorBound = std::max(gap / 2, std::numeric_limits<double>::denorm_min());
  certificate.certain = true;
  return certificate;
}

}  // namespace

namespace exact {
namespace {

// X^ as fast::Invert forms it, with a third less work: column c of L^-1 P
// is L^-1 e_k for perm[k] = c, whose entries above k are exactly zero, so a
// block of such columns, from k0 on, solves only with the trailing block
// L[k0:, k0:]. Each column is still the solution of (L + dL) y = e_k with
// |dL| <= gamma(n + 1) |L| (the rows above k0 hold exactly, with zeros), as
// lu_inverse.cpp states for the whole solve, and the bound of
// inverse_bound.cpp holds as it is.
bool InvertByTrailingBlocks(fast::Inverse& f) {
  constexpr int kBlock = 64;
  const int n = f.n;
  const std::size_t N = n;
  std::vector<int> columnOf(n);  // k -> the column c of P that is e_k
  for (int k = 0; k < n; ++k) columnOf[k] = f.perm[k];
  f.x.assign(N * N, 0.0);
  std::vector<double> block(N * kBlock);
  for (int k0 = 0; k0 < n; k0 += kBlock) {
    const int width = std::min(kBlock, n - k0);
    const int rows = n - k0;
    std::fill(block.begin(), block.end(), 0.0);
    for (int b = 0; b < width; ++b) block[static_cast<std::size_t>(b) * rows + b] = 1;
    dense::SolveUnitLower(rows, width, &f.lu[static_cast<std::size_t>(k0) * N + k0], n, block.data(), rows);
    for (int b = 0; b < width; ++b) {
      const double* from = &block[static_cast<std::size_t>(b) * rows];
      std::copy(from, from + rows, &f.x[static_cast<std::size_t>(columnOf[k0 + b]) * N + k0]);
    }
  }
  dense::SolveUpper(n, n, f.lu.data(), n, f.x.data(), n);
  return std::all_of(f.x.begin(), f.x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool AllFinite(const MatrixStore& store) {
  for (int r = 0; r < store.MatrixOrder; ++r) {
    for (int c = 0; c < store.MatrixOrder; ++c) {
      if (!std::isfinite(store.CorrMatrix[r][c])) return false;
    }
  }
  return true;
}

// Entries whose products and sums in the bounds stay far from underflow and
// overflow.
bool EntriesInBoundRange(const TReal2DArray& m, int n) {
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const double a = std::fabs(m[r][c]);
      if (a != 0 && !(a >= 0x1p-500 && a <= 0x1p500)) return false;
    }
  }
  return true;
}

// p(i, j) from X^ with |X - X^| <= bound.Entry.
ValueEnclosure EncloseFromInverse(const fast::Inverse& inverse, const fast::InverseBound& bound, int i,
                                  int j) {
  const Extended xi = inverse.At(i, i), xj = inverse.At(j, j), x = inverse.At(j, i);
  const Extended ri = bound.Entry(i, i), rj = bound.Entry(j, j), r = bound.Entry(j, i);
  ValueEnclosure e;
  if (!(std::fabs(xi) > ri && std::fabs(xj) > rj)) return e;  // a sign not certain
  if ((xi < 0) != (xj < 0)) {
    e.kind = EnclosureKind::NegativeProduct;
    return e;
  }
  const Extended ai = std::fabs(xi), aj = std::fabs(xj);
  const Extended rootLow = Down(std::sqrt((ai - ri) * (aj - rj)));
  const Extended rootHigh = Up(std::sqrt((ai + ri) * (aj + rj)));
  const Extended low = x - r, high = x + r;
  // The quotient of [low, high] by [rootLow, rootHigh] > 0.
  const ValueInterval q{low / (low >= 0 ? rootHigh : rootLow), high / (high >= 0 ? rootLow : rootHigh)};
  const Extended sign = -bound.detSign;
  e.value = sign > 0 ? ValueInterval{Down(q.low), Up(q.high)} : ValueInterval{Down(-q.high), Up(-q.low)};
  e.estimate = sign * x / std::sqrt(xi * xj);
  e.kind = EnclosureKind::Enclosed;
  return e;
}

InverseDiagonal::InverseDiagonal(const fast::Inverse& inverse, const fast::InverseBound& bound)
    : value(inverse.n), radius(inverse.n) {
  for (int j = 0; j < inverse.n; ++j) value[j] = inverse.At(j, j), radius[j] = bound.Entry(j, j);
}

// The enclosure of EncloseFromInverse, argued in double for the common case
// of radii far below the diagonal entries. With x = X^[j][i], a = X^[i][i],
// b = X^[j][j] of one sign, q = sqrt(a b), their radii r, ra, rb and
// e = ra / |a| + rb / |b| <= 1/8:
//   the exact X[i][i] X[j][j] >= a b (1 - e), so its root is at least
//   q (1 - e)^(1/2), and (1 - e)^(-1/2) - 1 <= e (1 - e)^(-3/2) / 2
//   <= 0.611 e; hence |p - x / q| <= (1.0764 r + 0.611 e |x|) / q.
// The estimate -sign(D) x / q in double errs from x / q by at most 3 units
// of 2^-53 of itself (a product, a root, a quotient), and the radius's own
// half-dozen roundings stay below its widening by 1.08 / 1.0764 and
// 0.62 / 0.611; 2^-1000 covers a quotient that underflows. The product a b
// must lie far from underflow and overflow, e is tested below 0.12 against
// its own few roundings, and the estimate below 1000 in magnitude.
void EncloseRowInDouble(const fast::Inverse& inverse, const fast::InverseBound& bound,
                        const InverseDiagonal& diagonal, int i, double* estimate, double* radius) {
  const double* column = inverse.Column(i);  // X^[j][i] for every j
  const double* value = diagonal.value.data();
  const double* valueRadius = diagonal.radius.data();
  const double* rowNorm = bound.rowNorm.data();
  const double a = value[i], aShare = valueRadius[i] / std::fabs(a);
  const double columnResidual = bound.colResidual[i];
  const double sign = -bound.detSign;
  for (int j = 0; j < i; ++j) {
    const double product = a * value[j];
    const double q = std::sqrt(product);
    const double share = aShare + valueRadius[j] / std::fabs(value[j]);
    const double x = column[j];
    const double e = sign * x / q;
    const double r = rowNorm[j] * columnResidual;
    const double reach = (1.08 * r + 0.62 * share * std::fabs(x)) / q + 0x1p-51 * std::fabs(e) + 0x1p-1000;
    const bool applies = product >= 0x1p-900 && product <= 0x1p900 && share <= 0.12 && std::fabs(e) < 1000;
    estimate[j] = e;
    radius[j] = applies ? reach : NAN;
  }
}

// Each term of a row is formed with at most three roundings of double and a
// row sums at most 4095 of them, all positive: off by less than 4100 units
// of 2^-53 (2^-41 of the row's sum). With the extended totals' own error
// (2^23 terms at most, each 2^-64) that stays inside SumMargin.
void KmoEnclosure::AddRow(const double* r, const double* estimate, const double* radius, int count) {
  double sumR = 0, low = 0, high = 0, mid = 0;
  int terms = 0;
  for (int j = 0; j < count; ++j) {
    if (std::isnan(radius[j])) continue;
    const double magnitude = std::fabs(estimate[j]);
    const double below = std::max(magnitude - radius[j], 0.0), above = magnitude + radius[j];
    sumR += r[j] * r[j];
    low += below * below;
    high += above * above;
    mid += magnitude * magnitude;
    ++terms;
  }
  sumR_ += sumR, squaresLow_ += low, squaresHigh_ += high, squaresMid_ += mid;
  terms_ += terms;
}

void KmoEnclosure::Add(double r, const ValueEnclosure& e) {
  sumR_ += static_cast<Extended>(r) * r;
  const ValueInterval& p = e.value;
  const Extended a = p.low * p.low, b = p.high * p.high;
  squaresLow_ += p.low <= 0 && p.high >= 0 ? 0 : std::min(a, b);
  squaresHigh_ += std::max(a, b);
  squaresMid_ += e.estimate * e.estimate;
  ++terms_;
}

ValueEnclosure KmoEnclosure::Result() const {
  const Extended margin = SumMargin(terms_);
  const Extended rLow = Down(sumR_, margin), rHigh = Up(sumR_, margin);
  const Extended sLow = Down(squaresLow_, margin), sHigh = Up(squaresHigh_, margin);
  ValueEnclosure kmo;
  if (rHigh == 0) {  // every r is zero: KMO = 0 unless every p is exactly zero
    if (sLow > 0) kmo.kind = EnclosureKind::Enclosed;
    return kmo;
  }
  kmo.kind = EnclosureKind::Enclosed;
  kmo.value = {rLow > 0 ? Down(rLow / (rLow + sHigh)) : 0, Up(rHigh / (rHigh + sLow))};
  kmo.estimate = sumR_ / (sumR_ + squaresMid_);
  return kmo;
}

std::optional<CertifiedInverse> CertifyInverse(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (!EntriesInBoundRange(store.CorrMatrix, n)) return std::nullopt;
  std::optional<fast::Inverse> inverse = fast::FactoriseByLu(store.CorrMatrix, n);
  const bool inverted =
      inverse && (n > kMaxMatrixOrder ? InvertByTrailingBlocks(*inverse) : fast::Invert(*inverse));
  if (!inverted) return std::nullopt;
  // The bound needs X^ and the factors' summaries only: at large orders the
  // factors are the largest copy of the matrix left.
  std::vector<double>().swap(inverse->lu);
  std::optional<fast::InverseBound> bound = fast::BoundInverse(*inverse);
  if (!bound) return std::nullopt;
  return CertifiedInverse{std::move(*inverse), std::move(*bound)};
}

}  // namespace exact

namespace {

// The pairs are kept unless `keep` is false: then only counted, for
// ExactEnclosures::Pair to enclose again.
ExactEnclosures EncloseFrom(const MatrixStore& store, const fast::Inverse& inverse,
                            const fast::InverseBound& bound, bool keep = true) {
  const int n = store.MatrixOrder;
  ExactEnclosures enclosures;
  if (keep) enclosures.pairs.reserve(PairCount(n));
  exact::KmoEnclosure kmo;
  bool allEnclosed = true;
  // In sweep order, without a table of the pairs (eight million at 4096).
  for (int i = 1; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const ValueEnclosure e = exact::EncloseFromInverse(inverse, bound, i, j);
      if (keep) enclosures.pairs.push_back(e);
      ++enclosures.sourcePairs;
      if (e.kind == EnclosureKind::NegativeProduct) return enclosures;
      allEnclosed = allEnclosed && e.kind == EnclosureKind::Enclosed;
      kmo.Add(store.CorrMatrix[i][j], e);
    }
  }
  if (allEnclosed) enclosures.kmo = kmo.Result();
  return enclosures;
}

// Entries too small for the bound's arithmetic (a subnormal off the
// diagonal, say) leave every value without an enclosure, even where its
// exact result is plain. Up to the matrix file's orders the exact engine
// settles each value at the cost of its whole-matrix stages: a value that
// renders as the exact engine's is certain. Without the engine (its module
// missing, say) the values stay uncertain.
void CertifyByExactEngine(const MatrixStore& store, const SweepRecord& record,
                          ResultCertificates& certificates) {
  const int n = store.MatrixOrder;
  if (n < 2 || n > kMaxMatrixOrder || exact::EntriesInBoundRange(store.CorrMatrix, n)) return;
  std::optional<SweepRecord> exact;
  try {
    exact = RecordSweep(store, Engine::Exact);
  } catch (...) {
    return;
  }
  const std::size_t settled = std::min(exact->pairs.size(), record.pairs.size());
  for (std::size_t k = 0; k < settled; ++k) {
    ValueCertificate certificate = certificates.pairs[k];
    certificate.certain = certificate.certain || RenderAlike(record.pairs[k].p, exact->pairs[k].p);
    certificates.pairs.Set(k, certificate);
  }
  if (record.kmo && exact->kmo) {
    certificates.kmo.certain = certificates.kmo.certain || RenderAlike(*record.kmo, *exact->kmo);
  }
}

}  // namespace

std::optional<ExactEnclosures> EncloseExactResults(const MatrixStore& store) {
  if (store.MatrixOrder < 2) return std::nullopt;
  std::optional<exact::CertifiedInverse> certified = exact::CertifyInverse(store);
  if (!certified) return std::nullopt;
  // Above 256 variables the bound from the factors' backward error is some
  // thousand times the inverse's error, enough to leave a KMO value that
  // the exact engine settles uncertain: the observed residual's, at the cost
  // of one product, is the engine's own.
  if (store.MatrixOrder <= kMaxMatrixOrder) return EncloseFrom(store, certified->inverse, certified->bound);
  certified->bound = exact::TightenedByResiduals(store.CorrMatrix, certified->inverse, certified->bound);
  auto source = std::make_shared<const exact::CertifiedInverse>(std::move(*certified));
  ExactEnclosures enclosures = EncloseFrom(store, source->inverse, source->bound, false);
  enclosures.source = std::move(source);
  return enclosures;
}

ValueEnclosure ExactEnclosures::Pair(std::size_t k, int i, int j) const {
  return source ? exact::EncloseFromInverse(source->inverse, source->bound, i, j) : pairs[k];
}

// exact::CertifyInverse's steps, but for the factorisation and inversion,
// which `whole` has done as it does them.
std::optional<ExactEnclosures> EncloseExactResults(const MatrixStore& store, const WholeInverse& whole) {
  const int n = store.MatrixOrder;
  if (n < 2 || whole.Order() != n || !exact::EntriesInBoundRange(store.CorrMatrix, n)) return std::nullopt;
  if (!whole.Bound()) return std::nullopt;
  return EncloseFrom(store, *whole.Factors(), *whole.Bound());
}

ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine) {
  return CertifyResults(store, record, engine, EncloseExactResults(store));
}

ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine,
                                  const std::optional<ExactEnclosures>& enclosures) {
  // The exact engine hands over only values it has proved, from finite
  // entries, and runs above 256 variables whichever engine is asked for; the
  // KMO value is its own only where it was asked for (the others' is the
  // quotient of the values' sums).
  const bool finite = exact::AllFinite(store);
  const bool byEngine = EngineThatRuns(store, engine) == Engine::Exact && finite;
  const bool kmoByEngine = engine == Engine::Exact && finite;
  ResultCertificates certificates;
  certificates.pairs.resize(record.pairs.size());
  const std::size_t enclosed = enclosures ? std::min(enclosures->Count(), record.pairs.size()) : 0;
  // Each certificate is its pair's alone, whichever thread computes it.
  ForEachRange(record.pairs.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const PairValue& pair = record.pairs[k];
      if (byEngine && HasNearestDouble(record, k)) {
        certificates.pairs.Set(k, NearestDoubleCertificate(record.nearest[k]));
      } else if (k < enclosed) {
        const ValueEnclosure exact = enclosures->Pair(k, pair.i, pair.j);
        certificates.pairs.Set(k, CertificateOf(pair.p, &exact, byEngine));
      } else {
        certificates.pairs.Set(k, CertificateOf(pair.p, nullptr, byEngine));
      }
    }
  });
  // The JSON document writes the exact value's nearest double wherever the
  // exact engine settled one: its certificate is that double's.
  if (record.kmo && record.nearestKmo) {
    certificates.kmo = NearestDoubleCertificate(*record.nearestKmo);
  } else if (record.kmo) {
    certificates.kmo = CertificateOf(*record.kmo, enclosures ? &enclosures->kmo : nullptr, kmoByEngine);
  }
  if (finite && !byEngine) CertifyByExactEngine(store, record, certificates);
  return certificates;
}

}  // namespace qalt
