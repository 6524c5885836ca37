#include "stats/factors/normal_deviates.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qalt::factors {

namespace {

// 1 / (2k + 1), correctly rounded as the division at run time would be.
constexpr double kInverseOdd[12] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11,
                                    1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23};

}  // namespace

double PortableLog(double x) {
  int exponent = 0;
  double f = std::frexp(x, &exponent);  // exact: x = f 2^exponent, 0.5 <= f < 1
  constexpr double kRootHalf = 0.70710678118654752440;
  if (f < kRootHalf) {
    f *= 2;
    --exponent;
  }
  // ln f = 2 atanh(s), s = (f - 1) / (f + 1), |s| <= 0.1716: s^2 <= 0.0295,
  // so the series' terms past s^23 are below 1e-17 of the sum.
  const double s = (f - 1) / (f + 1);
  const double z = s * s;
  double series = kInverseOdd[11];
  for (int k = 10; k >= 0; --k) series = kInverseOdd[k] + z * series;
  // ln 2 in two parts: the first with 32 significant bits, so e * it is exact.
  constexpr double kLn2High = 0.693147180369123816490;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  const double e = exponent;
  return e * kLn2High + (2 * s * series + e * kLn2Low);
}

namespace {

// AS 241's central region, |u - 1/2| <= 0.425: a rational function of
// (u - 1/2)^2, no branch, so that a loop over many vectorises.
[[gnu::always_inline]] inline double CentralQuantile(double u) {
  const double q = u - 0.5;
  const double r = 0.180625 - q * q;
  return q *
         (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) * r +
              45921.953931549871457) *
                 r +
             13731.693765509461125) *
                r +
            1971.5909503065514427) *
               r +
           133.14166789178437745) *
              r +
          3.387132872796366608) /
         (((((((5226.495278852854561 * r + 28729.085735721942674) * r + 39307.89580009271061) * r +
              21213.794301586595867) *
                 r +
             5394.1960214247511077) *
                r +
            687.1870074920579083) *
               r +
           42.313330701600911252) *
              r +
          1.0);
}

// Its tails, with PortableLog.
double TailQuantile(double u) {
  const double q = u - 0.5;
  double r = q < 0 ? u : 1 - u;
  r = std::sqrt(-PortableLog(r));
  double value = 0;
  if (r <= 5) {
    r -= 1.6;
    value =
        (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
             1.27045825245236838258) *
                r +
            3.64784832476320460504) *
               r +
           5.7694972214606914055) *
              r +
          4.6303378461565452959) *
             r +
         1.42343711074968357734) /
        (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
             0.14810397642748007459) *
                r +
            0.68976733498510000455) *
               r +
           1.6763848301838038494) *
              r +
          2.05319162663775882187) *
             r +
         1.0);
  } else {
    r -= 5;
    value =
        (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) *
                 r +
             0.026532189526576123093) *
                r +
            0.29656057182850489123) *
               r +
           1.7848265399172913358) *
              r +
          5.4637849111641143699) *
             r +
         6.6579046435011037772) /
        (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) *
                 r +
             7.868691311456132591e-4) *
                r +
            0.0148753612908506148525) *
               r +
           0.13692988092273580531) *
              r +
          0.59983220655588793769) *
             r +
         1.0);
  }
  return q < 0 ? -value : value;
}

}  // namespace

double NormalQuantile(double u) { return std::fabs(u - 0.5) <= 0.425 ? CentralQuantile(u) : TailQuantile(u); }

namespace {

// The deviates of counter blocks [first, first + kChunkBlocks) of a stream:
// the generator's words for all of them, then the central formula for every
// deviate, then the tails for the few beyond it. Each deviate is computed
// by the same operations whatever the vector width.
[[gnu::always_inline]] inline void ChunkBody(PhiloxKey key, std::array<std::uint32_t, 2> stream,
                                             std::uint64_t first, double* out) {
  constexpr int kLanes = NormalStream::kChunkBlocks;
  std::uint32_t c0[kLanes], c1[kLanes], c2[kLanes], c3[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const std::uint64_t block = first + static_cast<std::uint64_t>(l);
    c0[l] = static_cast<std::uint32_t>(block);
    c1[l] = static_cast<std::uint32_t>(block >> 32);
    c2[l] = stream[0];
    c3[l] = stream[1];
  }
  for (int round = 0; round < 10; ++round) {
    for (int l = 0; l < kLanes; ++l) {
      const std::uint64_t product0 = std::uint64_t{0xD2511F53u} * c0[l];
      const std::uint64_t product1 = std::uint64_t{0xCD9E8D57u} * c2[l];
      const std::uint32_t next0 = static_cast<std::uint32_t>(product1 >> 32) ^ c1[l] ^ key[0];
      const std::uint32_t next2 = static_cast<std::uint32_t>(product0 >> 32) ^ c3[l] ^ key[1];
      c1[l] = static_cast<std::uint32_t>(product1);
      c3[l] = static_cast<std::uint32_t>(product0);
      c0[l] = next0;
      c2[l] = next2;
    }
    key[0] += 0x9E3779B9u;
    key[1] += 0xBB67AE85u;
  }
  for (int l = 0; l < kLanes; ++l) {
    out[2 * l] = OpenUniform((std::uint64_t{c1[l]} << 32) | c0[l]);
    out[2 * l + 1] = OpenUniform((std::uint64_t{c3[l]} << 32) | c2[l]);
  }
  double central[2 * kLanes];
  for (int k = 0; k < 2 * kLanes; ++k) central[k] = CentralQuantile(out[k]);
  for (int k = 0; k < 2 * kLanes; ++k) {
    out[k] = std::fabs(out[k] - 0.5) <= 0.425 ? central[k] : TailQuantile(out[k]);
  }
}

void ChunkBaseline(PhiloxKey key, std::array<std::uint32_t, 2> stream, std::uint64_t first, double* out) {
  ChunkBody(key, stream, first, out);
}

__attribute__((target("avx2"))) void ChunkAvx2(PhiloxKey key, std::array<std::uint32_t, 2> stream,
                                               std::uint64_t first, double* out) {
  ChunkBody(key, stream, first, out);
}

using Chunk = void (*)(PhiloxKey, std::array<std::uint32_t, 2>, std::uint64_t, double*);

std::atomic<Chunk>& ChosenChunk() {
  static std::atomic<Chunk> chosen{HasAvx2() ? ChunkAvx2 : ChunkBaseline};
  return chosen;
}

}  // namespace

void UseDeviateForm(KernelForm form) { ChosenChunk() = UsesAvx2(form) ? ChunkAvx2 : ChunkBaseline; }

void NormalStream::Fill(double* out, std::int64_t count) {
  const Chunk chunk = ChosenChunk().load(std::memory_order_relaxed);
  while (count > 0) {
    if (next_ == kChunkDeviates) {
      chunk(key_, stream_, block_, chunk_.data());
      block_ += kChunkBlocks;
      next_ = 0;
    }
    const std::int64_t taken = std::min<std::int64_t>(count, kChunkDeviates - next_);
    std::copy(chunk_.begin() + next_, chunk_.begin() + next_ + taken, out);
    out += taken;
    next_ += static_cast<int>(taken);
    count -= taken;
  }
}

}  // namespace qalt::factors
