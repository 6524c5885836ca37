#pragma once
// Standard normal deviates that are the same bytes on every x86-64
// processor: built from + - * / and sqrt alone (IEEE, correctly rounded), so
// that no library function whose code path depends on the processor (the C
// library's log picks its FMA variant at run time) enters them.

#include <array>
#include <cstdint>

#include "stats/factors/kernel_form.h"
#include "stats/factors/philox.h"

namespace qalt::factors {

// ln x for finite x > 0, within a few units in the last place, from the
// binary exponent and 2 atanh(s) = ln((1 + s) / (1 - s)) on [1/sqrt 2, sqrt 2).
double PortableLog(double x);

// The standard normal quantile for 0 < u < 1: Wichura's algorithm AS 241
// (PPND16, Applied Statistics 37, 1988), relative error about 1e-16, with
// PortableLog in its tails.
double NormalQuantile(double u);

// Uniform on (0, 1), never 0 or 1: the top 52 bits of `bits` and a half,
// (k + 1/2) 2^-52, so that both ends, 2^-53 and 1 - 2^-53, are exact.
inline double OpenUniform(std::uint64_t bits) { return (static_cast<double>(bits >> 12) + 0.5) * 0x1p-52; }

// The normal deviates of one stream, the stream `stream` under `seed`, in
// order: deviate t from 64 bits of counter block t / 2 (the low two words
// for even t, the high two for odd t), computed a chunk of blocks at a time.
class NormalStream {
 public:
  static constexpr int kChunkBlocks = 64;
  static constexpr int kChunkDeviates = 2 * kChunkBlocks;

  NormalStream(std::uint64_t seed, std::uint64_t stream)
      : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)},
        stream_{static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32)} {}

  // The next `count` deviates into out[0 .. count).
  void Fill(double* out, std::int64_t count);

 private:
  PhiloxKey key_;
  std::array<std::uint32_t, 2> stream_;
  std::uint64_t block_ = 0;  // the first counter block of the next chunk
  std::array<double, kChunkDeviates> chunk_{};
  int next_ = kChunkDeviates;  // the next deviate of chunk_ to hand out
};

// The chunk's loops in `form` (kernel_form.h).
void UseDeviateForm(KernelForm form);

}  // namespace qalt::factors
