#include "matrix/comoments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qalt {
namespace {

// products[i <= j] += sum over the rows of d_i d_j, the upper triangle packed
// by rows. Four rows at a time, so that each product sum is loaded and stored
// once for four cases; the loop over j is plain element-wise arithmetic,
// which the compiler turns into vector instructions: the wider ones where the
// processor has them, with the same sums (no fused multiply-adds), so the
// results do not depend on the machine.
__attribute__((target_clones("avx2", "default"))) void AddProducts(const double* rows, std::size_t count,
                                                                   std::size_t p, double* products) {
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const double* __restrict r0 = rows + k * p;
    const double* __restrict r1 = r0 + p;
    const double* __restrict r2 = r1 + p;
    const double* __restrict r3 = r2 + p;
    double* __restrict c = products;
    for (std::size_t i = 0; i < p; c += p - i, ++i) {
      const double a0 = r0[i], a1 = r1[i], a2 = r2[i], a3 = r3[i];
      for (std::size_t j = i; j < p; ++j) c[j - i] += (a0 * r0[j] + a1 * r1[j]) + (a2 * r2[j] + a3 * r3[j]);
    }
  }
  for (; k < count; ++k) {
    const double* __restrict r = rows + k * p;
    double* __restrict c = products;
    for (std::size_t i = 0; i < p; c += p - i, ++i) {
      const double a = r[i];
      for (std::size_t j = i; j < p; ++j) c[j - i] += a * r[j];
    }
  }
}

}  // namespace

Comoments::Comoments(std::size_t p)
    : p_(p),
      block_(kBlockCases * p),
      centred_(kBlockCases * p),
      centre_(p),
      residual_(p),
      largest_(p),
      products_(p * (p + 1) / 2),
      blockCentre_(p),
      blockResidual_(p),
      mean_(p),
      delta_(p),
      comoment_(p * (p + 1) / 2) {}

void Comoments::Add(const double* values) {
  if (shift_.empty()) shift_.assign(values, values + p_);
  std::copy(values, values + p_, block_.data() + rows_ * p_);
  if (++rows_ == kBlockCases) MergeBlock();
}

void Comoments::MergeRemaining() {
  if (rows_ > 0) MergeBlock();
}

Extended Comoments::Comoment(std::size_t i, std::size_t j) const {
  return comoment_[Packed(std::min(i, j), std::max(i, j))];
}

// Shifts the block's values into centred_ and centres them on their mean as
// rounded; what rounding leaves over goes to residual_. False where a
// variable's centred values are so large or so small that their products
// could overflow or lose digits below the normal doubles (or something
// overflowed already): the block is then summed in extended precision.
bool Comoments::CentreInDouble() {
  // Products of values within 2^±480 stay normal doubles, sums of 64 of
  // them finite.
  constexpr double kLargest = 0x1p480, kSmallest = 0x1p-480;
  const double* const rows = block_.data();
  double* const centred = centred_.data();
  std::fill(centre_.begin(), centre_.end(), 0.0);
  for (std::size_t k = 0; k < rows_; ++k) {
    for (std::size_t i = 0; i < p_; ++i) centre_[i] += centred[k * p_ + i] = rows[k * p_ + i] - shift_[i];
  }
  for (double& c : centre_) c /= static_cast<double>(rows_);
  std::fill(residual_.begin(), residual_.end(), 0.0);
  std::fill(largest_.begin(), largest_.end(), 0.0);
  for (std::size_t k = 0; k < rows_; ++k) {
    for (std::size_t i = 0; i < p_; ++i) {
      const double d = centred[k * p_ + i] -= centre_[i];
      residual_[i] += d;
      if (!(std::fabs(d) <= largest_[i])) largest_[i] = std::fabs(d);  // NaN included
    }
  }
  for (std::size_t i = 0; i < p_; ++i) {
    if (!(largest_[i] <= kLargest) || (largest_[i] != 0 && largest_[i] < kSmallest)) return false;
  }
  return true;
}

void Comoments::MergeBlock() {
  if (CentreInDouble()) {
    std::fill(products_.begin(), products_.end(), 0.0);
    AddProducts(centred_.data(), rows_, p_, products_.data());
    std::copy(centre_.begin(), centre_.end(), blockCentre_.begin());
    std::copy(residual_.begin(), residual_.end(), blockResidual_.begin());
    Merge([&](std::size_t, std::size_t, std::size_t packed) -> Extended { return products_[packed]; });
  } else {
    MergeInExtended();
  }
  total_ += rows_;
  rows_ = 0;
}

// The same sums, every step in extended precision, for the rare block of
// extreme values.
void Comoments::MergeInExtended() {
  const Extended blockCount = static_cast<Extended>(rows_);
  const auto shifted = [&](std::size_t k, std::size_t i) -> Extended {
    return static_cast<Extended>(block_[k * p_ + i]) - shift_[i];
  };
  for (std::size_t i = 0; i < p_; ++i) {
    Extended sum = 0;
    for (std::size_t k = 0; k < rows_; ++k) sum += shifted(k, i);
    blockCentre_[i] = sum / blockCount;
    Extended residual = 0;
    for (std::size_t k = 0; k < rows_; ++k) residual += shifted(k, i) - blockCentre_[i];
    blockResidual_[i] = residual;
  }
  Merge([&](std::size_t i, std::size_t j, std::size_t) {
    Extended sum = 0;
    for (std::size_t k = 0; k < rows_; ++k) {
      sum += (shifted(k, i) - blockCentre_[i]) * (shifted(k, j) - blockCentre_[j]);
    }
    return sum;
  });
}

// Chan's update: the block's co-moments about its own mean (the centre plus
// the residual's mean), plus the spread between the two means. product(i,
// j, packed) is the block's sum of products of centred values, i <= j.
template <typename Product>
void Comoments::Merge(const Product& product) {
  const Extended blockCount = static_cast<Extended>(rows_);
  const Extended all = static_cast<Extended>(total_) + blockCount;
  const Extended weight = static_cast<Extended>(total_) * blockCount / all;
  for (std::size_t i = 0; i < p_; ++i)
    delta_[i] = blockCentre_[i] + blockResidual_[i] / blockCount - mean_[i];
  Extended* m = comoment_.data();
  for (std::size_t i = 0, packed = 0; i < p_; ++i) {
    const Extended ri = blockResidual_[i] / blockCount, di = delta_[i] * weight;
    for (std::size_t j = i; j < p_; ++j, ++packed) {
      *m++ += (product(i, j, packed) - ri * blockResidual_[j]) + di * delta_[j];
    }
  }
  for (std::size_t i = 0; i < p_; ++i) mean_[i] += delta_[i] * blockCount / all;
}

}  // namespace qalt
