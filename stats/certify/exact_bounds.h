#pragma once
// Certified enclosures of the exact results for the matrix as stored (each
// double taken as the exact rational it is), at the cost of one double
// inverse and its a-posteriori bound (inverse_bound.h) and O(N^2) beyond it;
// and, from them, how far each printed value may be from its exact result.
//
// With X = M^-1 and D = det M, C(a, b) = D X[b][a], so for D != 0
//   p(i, j) = -sign(D) X[j][i] / sqrt(X[i][i] X[j][j]),
// and an enclosure of X with the sign of D encloses every exact p; the sums
// of those enclosures enclose the exact KMO value S_r / (S_r + sum p^2).

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/types.h"
#include "matrix/matrix_store.h"
#include "stats/sweep/pair_sweep.h"
#include "stats/sweep/sweep_record.h"

namespace qalt {

class WholeInverse;

namespace exact {
struct CertifiedInverse;
}  // namespace exact

struct ValueInterval {
  Extended low = 0;
  Extended high = 0;
};

enum class EnclosureKind {
  Enclosed,         // the exact value lies in `value`
  NegativeProduct,  // C(i, i) C(j, j) < 0: the exact p is undefined
  Unknown,          // the bound cannot tell the sign of X[i][i] or X[j][j]
};

struct ValueEnclosure {
  EnclosureKind kind = EnclosureKind::Unknown;
  ValueInterval value;
  Extended estimate = 0;  // the value from X^, inside `value` up to rounding
};

struct ExactEnclosures {
  // In sweep order, up to and including the first NegativeProduct. Above
  // kMaxMatrixOrder none are kept (eight million pairs at 4096 variables, 64
  // bytes each, against the 8 of the inverse's entry): Pair() encloses each
  // again from `source`, as it was enclosed the first time.
  std::vector<ValueEnclosure> pairs;
  // Enclosed only when every pair is; Unknown also when every r and p may be
  // exactly zero (then S_all may be zero and the quotient undefined).
  ValueEnclosure kmo;
  std::shared_ptr<const exact::CertifiedInverse> source;
  std::size_t sourcePairs = 0;  // the pairs `pairs` would hold

  std::size_t Count() const { return source ? sourcePairs : pairs.size(); }
  // Pair k of sweep order, (i, j), for k < Count().
  ValueEnclosure Pair(std::size_t k, int i, int j) const;
};

// Nothing when X^ cannot be formed or bounded: a singular or nearly singular
// matrix, or entries (not finite, or beyond 2^+-500) that the bound's
// arithmetic does not cover.
std::optional<ExactEnclosures> EncloseExactResults(const MatrixStore& store);
// The same from `whole`, a WholeInverse of `store` (whole_inverse.h), which
// holds the inverse and bound that the other would form.
std::optional<ExactEnclosures> EncloseExactResults(const MatrixStore& store, const WholeInverse& whole);

// What the machine-readable outputs say of one printed value.
struct ValueCertificate {
  // >= |v - exact| both for the value v and for the double nearest it; nothing
  // when no bound is known (no exact value, or the enclosure failed).
  std::optional<double> errorBound;
  // The value renders in the report (three decimals) as the exact result's
  // rounding does, certainly.
  bool certain = false;
};

// The certificates of the pairs, one double each (eight million at 4096
// variables): the bound, or NaN for none, negated when the value is not
// certain. Read as ValueCertificate values.
class PairCertificates {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ValueCertificate;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ValueCertificate;
    explicit const_iterator(const double* at) : at_(at) {}
    ValueCertificate operator*() const { return Decoded(*at_); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    const double* at_;
  };

  std::size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  void resize(std::size_t count) { cells_.resize(count, Encoded({})); }
  ValueCertificate operator[](std::size_t k) const { return Decoded(cells_[k]); }
  void Set(std::size_t k, const ValueCertificate& certificate) { cells_[k] = Encoded(certificate); }
  const_iterator begin() const { return const_iterator(cells_.data()); }
  const_iterator end() const { return const_iterator(cells_.data() + cells_.size()); }

 private:
  static double Encoded(const ValueCertificate& c) {
    const double bound = c.errorBound ? *c.errorBound : std::numeric_limits<double>::quiet_NaN();
    return c.certain ? std::copysign(bound, 1.0) : std::copysign(bound, -1.0);
  }
  static ValueCertificate Decoded(double cell) {
    ValueCertificate c;
    c.certain = !std::signbit(cell);
    if (!std::isnan(cell)) c.errorBound = std::fabs(cell);
    return c;
  }
  std::vector<double> cells_;
};

struct ResultCertificates {
  PairCertificates pairs;  // of record.pairs
  ValueCertificate kmo;    // uncertain and unbounded when record.kmo is nothing
};

// The certificates of the values in `record`, computed from `store` by
// `engine`. The exact engine's values are its certain roundings; the others'
// are certain where the enclosure renders alike throughout and as the value.
// Where the exact engine settled the double nearest the exact value
// (record.nearest, record.nearestKmo), the bound is that double's half gap
// away from zero, at least the smallest subnormal: the sign that the double
// written is the exact value's correct rounding.
ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine);
// The same from `enclosures`, EncloseExactResults(store) made beforehand (as
// beside the sweep).
ResultCertificates CertifyResults(const MatrixStore& store, const SweepRecord& record, Engine engine,
                                  const std::optional<ExactEnclosures>& enclosures);

}  // namespace qalt
