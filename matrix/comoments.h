#pragma once
// The co-moments of complete cases, streamed: memory of the square of the
// variables, whatever the number of cases.

#include <cstddef>
#include <vector>

#include "core/types.h"

namespace qalt {

// Cases come in blocks of kBlockCases. Each variable is shifted by its value
// in the first case, which takes a common offset off exactly where values lie
// within a factor of two of it; each block is centred on its own mean, and
// the sums of its centred values and of their products are formed in double
// (the hot loop, p(p+1)/2 products a case); then the block is merged into
// extended-precision totals by Chan's update, its mean corrected by the sum
// of its centred values (which rounding leaves slightly off zero).
//
// Error, relative to sqrt(C_ii C_jj), for the doubles read (u = 2^-53): a
// block's sum of B products is off by at most about B u sum|d_i d_j|, which
// by Cauchy-Schwarz is at most B u sqrt(C_ii C_jj) over all blocks together;
// centring adds 2u. So each correlation is off by at most about 2 (B + 2) u,
// 1.5e-14 for B = 64, whatever the number of cases; then the shift adds about
// u times a variable's range over its standard deviation (nothing where it is
// exact), and the merges in extended precision (n / B) 2^-64. A block whose
// values would overflow or underflow in double is summed in extended
// precision instead.
class Comoments {
 public:
  static constexpr std::size_t kBlockCases = 64;

  explicit Comoments(std::size_t p);

  // One complete case: p values.
  void Add(const double* values);
  // Takes the last, partial block in; Comoment() counts the cases merged.
  void MergeRemaining();
  // The sum over the cases of (x_i - mean_i)(x_j - mean_j).
  Extended Comoment(std::size_t i, std::size_t j) const;

 private:
  std::size_t Packed(std::size_t i, std::size_t j) const { return i * p_ - i * (i - 1) / 2 + (j - i); }
  bool CentreInDouble();
  void MergeBlock();
  void MergeInExtended();
  template <typename Product>
  void Merge(const Product& product);

  std::size_t p_;
  std::vector<double> shift_;  // the first case
  std::vector<double> block_;  // rows_ cases of p values
  std::size_t rows_ = 0;
  std::vector<double> centred_;                        // the block shifted and centred
  std::vector<double> centre_;                         // its mean, rounded
  std::vector<double> residual_;                       // the sum of its centred values
  std::vector<double> largest_;                        // their largest magnitude
  std::vector<double> products_;                       // and of their products, i <= j
  std::vector<Extended> blockCentre_, blockResidual_;  // the block's, as merged
  std::size_t total_ = 0;                              // cases merged
  std::vector<Extended> mean_;                         // of the shifted values merged
  std::vector<Extended> delta_;                        // the block's mean less mean_
  std::vector<Extended> comoment_;                     // i <= j
};

}  // namespace qalt
