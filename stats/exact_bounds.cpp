// The enclosures of the exact results from the double inverse, shared by the
// exact engine's first stage and the certificates of the machine-readable
// outputs.
#include "stats/exact_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/decimal_rounding.h"
#include "stats/exact_rendering.h"
#include "stats/exact_state.h"
#include "stats/fast_engine.h"
#include "stats/inverse_bound.h"
#include "stats/lu_inverse.h"
#include "stats/sweep_order.h"
#include "stats/value_enclosures.h"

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
// about 1e-15 of a rounding boundary), else from their keys. A key is the
// rounded digits, with "-" before those of a negative value that does not
// round to zero.
bool RenderAlike(Extended a, Extended b) {
  const std::optional<std::uint64_t> ta = CertainThousandths(std::fabs(a));
  const std::optional<std::uint64_t> tb = CertainThousandths(std::fabs(b));
  if (ta && tb) return *ta == *tb && (*ta == 0 || (a < 0) == (b < 0));
  return exact::RenderingKey(a) == exact::RenderingKey(b);
}

// Whether every point of the enclosure renders as `value` does.
bool CertainlyRendersAs(Extended value, const ValueInterval& exact) {
  const Extended mid = (exact.low + exact.high) / 2;
  const Extended radius = (exact.high - exact.low) / 2 * (1 + 0x1p-50L) + std::fabs(mid) * 0x1p-60L;
  return RendersAlikeWithin(mid, radius) && RenderAlike(mid, value);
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

}  // namespace

namespace exact {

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

}  // namespace exact

std::optional<ExactEnclosures> EncloseExactResults(const MatrixStore& store) {
  const int n = store.MatrixOrder;
  if (n < 2) return std::nullopt;
  const std::optional<exact::CertifiedInverse> certified = exact::CertifyInverse(store);
  if (!certified) return std::nullopt;
  ExactEnclosures enclosures;
  enclosures.pairs.reserve(PairCount(n));
  exact::KmoEnclosure kmo;
  bool allEnclosed = true;
  for (const SweepPair pair : PairsInSweepOrder(n)) {
    const ValueEnclosure& e = enclosures.pairs.emplace_back(
        exact::EncloseFromInverse(certified->inverse, certified->bound, pair.i, pair.j));
    if (e.kind == EnclosureKind::NegativeProduct) return enclosures;
    allEnclosed = allEnclosed && e.kind == EnclosureKind::Enclosed;
    kmo.Add(store.CorrMatrix[pair.i][pair.j], e);
  }
  if (allEnclosed) enclosures.kmo = kmo.Result();
  return enclosures;
}

ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine) {
  return CertifyResults(store, record, engine, EncloseExactResults(store));
}

ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine,
                                  const std::optional<ExactEnclosures>& enclosures) {
  // The exact engine hands over only values it has proved, from finite entries.
  const bool byEngine = engine == Engine::Exact && exact::AllFinite(store);
  ResultCertificates certificates;
  certificates.pairs.reserve(record.pairs.size());
  for (std::size_t k = 0; k < record.pairs.size(); ++k) {
    const bool enclosed = enclosures && k < enclosures->pairs.size();
    certificates.pairs.push_back(
        CertificateOf(record.pairs[k].p, enclosed ? &enclosures->pairs[k] : nullptr, byEngine));
  }
  if (record.kmo) {
    certificates.kmo = CertificateOf(*record.kmo, enclosures ? &enclosures->kmo : nullptr, byEngine);
  }
  return certificates;
}

}  // namespace qalt
