#include "matrix/comoments.h"

#include <algorithm>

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
      centre_(p),
      residual_(p),
      products_(p * (p + 1) / 2),
      mean_(p),
      delta_(p),
      comoment_(p * (p + 1) / 2) {}

void Comoments::Add(const double* values) {
  if (shift_.empty()) shift_.assign(values, values + p_);
  double* row = block_.data() + rows_ * p_;
  for (std::size_t i = 0; i < p_; ++i) row[i] = values[i] - shift_[i];
  if (++rows_ == kBlockCases) MergeBlock();
}

void Comoments::MergeRemaining() {
  if (rows_ > 0) MergeBlock();
}

Extended Comoments::Comoment(std::size_t i, std::size_t j) const {
  return comoment_[Packed(std::min(i, j), std::max(i, j))];
}

// Centres the block's rows on their mean as rounded; what rounding leaves
// over goes to residual_.
void Comoments::CentreBlock() {
  double* const rows = block_.data();
  std::fill(centre_.begin(), centre_.end(), 0.0);
  for (std::size_t k = 0; k < rows_; ++k) {
    for (std::size_t i = 0; i < p_; ++i) centre_[i] += rows[k * p_ + i];
  }
  for (double& c : centre_) c /= static_cast<double>(rows_);
  std::fill(residual_.begin(), residual_.end(), 0.0);
  for (std::size_t k = 0; k < rows_; ++k) {
    for (std::size_t i = 0; i < p_; ++i) {
      rows[k * p_ + i] -= centre_[i];
      residual_[i] += rows[k * p_ + i];
    }
  }
}

void Comoments::MergeBlock() {
  CentreBlock();
  std::fill(products_.begin(), products_.end(), 0.0);
  AddProducts(block_.data(), rows_, p_, products_.data());
  // Chan's update: the block's co-moments about its own mean (the centre
  // plus the residual's mean), plus the spread between the two means.
  const Extended blockCount = static_cast<Extended>(rows_);
  const Extended all = static_cast<Extended>(total_) + blockCount;
  const Extended weight = static_cast<Extended>(total_) * blockCount / all;
  for (std::size_t i = 0; i < p_; ++i) delta_[i] = centre_[i] + residual_[i] / blockCount - mean_[i];
  Extended* m = comoment_.data();
  const double* c = products_.data();
  for (std::size_t i = 0; i < p_; ++i) {
    const Extended ri = residual_[i] / blockCount, di = delta_[i] * weight;
    for (std::size_t j = i; j < p_; ++j) *m++ += (*c++ - ri * residual_[j]) + di * delta_[j];
  }
  for (std::size_t i = 0; i < p_; ++i) mean_[i] += delta_[i] * blockCount / all;
  total_ += rows_;
  rows_ = 0;
}

}  // namespace qalt
