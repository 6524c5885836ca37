#include "stats/polychoric/bivariate_normal.h"

#include <algorithm>
#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <limits>

namespace qalt {
namespace {

constexpr Extended kTwoPi = 6.283185307179586476925286766559005768L;
constexpr Extended kSqrtTwo = 1.414213562373095048801688724209698079L;
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

// Gauss-Legendre rules of 6, 12 and 20 points on [-1, 1]: the negative
// nodes and their weights (the rules are symmetric).
constexpr Extended kNodes[3][10] = {
    {-0.9324695142031520278123016L, -0.6612093864662645136613996L, -0.2386191860831969086305017L},
    {-0.9815606342467192506905491L, -0.9041172563704748566784659L, -0.7699026741943046870368938L,
     -0.5873179542866174472967024L, -0.3678314989981801937526915L, -0.1252334085114689154724414L},
    {-0.9931285991850949247861224L, -0.9639719272779137912676661L, -0.9122344282513259058677524L,
     -0.8391169718222188233945291L, -0.7463319064601507926143051L, -0.6360536807265150254528367L,
     -0.5108670019508270980043641L, -0.3737060887154195606725482L, -0.2277858511416450780804962L,
     -0.07652652113349733375464041L}};
constexpr Extended kWeights[3][10] = {
    {0.1713244923791703450402961L, 0.3607615730481386075698335L, 0.4679139345726910473898703L},
    {0.04717533638651182719461596L, 0.1069393259953184309602547L, 0.1600783285433462263346525L,
     0.2031674267230659217490645L, 0.2334925365383548087608499L, 0.2491470458134027850005624L},
    {0.01761400713915211831186196L, 0.04060142980038694133103995L, 0.06267204833410906356950654L,
     0.08327674157670474872475814L, 0.1019301198172404350367501L, 0.1181945319615184173123774L,
     0.1316886384491766268984945L, 0.1420961093183820513292983L, 0.1491729864726037467878287L,
     0.1527533871307258506980843L}};
constexpr int kPoints[3] = {3, 6, 10};

}  // namespace

UpperOrthants::UpperOrthants(Extended rho) : rho_(rho) {
  const int rule = std::fabs(rho) < 0.3L ? 0 : std::fabs(rho) < 0.75L ? 1 : 2;
  points_ = kPoints[rule];
  weights_ = kWeights[rule];
  const Extended* x = kNodes[rule];
  nearOne_ = !(std::fabs(rho) < 0.925L);
  if (!nearOne_) {
    asr_ = std::asin(rho);
    for (int i = 0; i < points_; ++i) {
      for (int side = 0; side < 2; ++side) {
        const Extended node = side == 0 ? x[i] : -x[i];
        const Extended sn = std::sin(asr_ * (node + 1) / 2);
        sine_[2 * i + side] = sn;
        inverse_[2 * i + side] = 1 / (1 - sn * sn);
      }
    }
  } else if (std::fabs(rho) < 1) {
    as_ = (1 - rho) * (1 + rho);
    a_ = std::sqrt(as_);
    const Extended half = a_ / 2;
    for (int i = 0; i < points_; ++i) {
      xs_[2 * i] = (half * (x[i] + 1)) * (half * (x[i] + 1));
      rs_[2 * i] = std::sqrt(1 - xs_[2 * i]);
      xs_[2 * i + 1] = as_ * (1 - x[i]) * (1 - x[i]) / 4;
      rs_[2 * i + 1] = std::sqrt(1 - xs_[2 * i + 1]);
    }
  }
}

// Genz's BVND for finite h and k.
Extended UpperOrthants::Finite(const NormalPoint& hp, const NormalPoint& kp) const {
  const Extended h = hp.x, r = rho_;
  Extended k = kp.x;
  const Extended* w = weights_;
  Extended hk = h * k;
  Extended bvn = 0;
  if (!nearOne_) {
    const Extended hs = (h * h + k * k) / 2;
    for (int i = 0; i < 2 * points_; ++i) bvn += w[i / 2] * std::exp((sine_[i] * hk - hs) * inverse_[i]);
    return bvn * asr_ / (2 * kTwoPi) + hp.above * kp.above;
  }
  if (r < 0) {
    k = -k;
    hk = -hk;
  }
  if (std::fabs(r) < 1) {
    const Extended as = as_;
    const Extended a = a_;
    const Extended bs = (h - k) * (h - k);
    const Extended c = (4 - hk) / 8;
    const Extended d = (12 - hk) / 16;
    bvn =
        a * std::exp(-(bs / as + hk) / 2) * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
    if (hk > -160) {
      const Extended b = std::sqrt(bs);
      bvn -=
          std::exp(-hk / 2) * std::sqrt(kTwoPi) * NormalCdf(-b / a) * b * (1 - c * bs * (1 - d * bs / 5) / 3);
    }
    const Extended half = a / 2;
    for (int i = 0; i < points_; ++i) {
      Extended xs = xs_[2 * i];
      Extended rs = rs_[2 * i];
      bvn += half * w[i] *
             (std::exp(-bs / (2 * xs) - hk / (1 + rs)) / rs -
              std::exp(-(bs / xs + hk) / 2) * (1 + c * xs * (1 + d * xs)));
      xs = xs_[2 * i + 1];
      rs = rs_[2 * i + 1];
      bvn += half * w[i] * std::exp(-(bs / xs + hk) / 2) *
             (std::exp(-hk * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
    }
    bvn = -bvn / kTwoPi;
  }
  // P(X > max(h, k)), and P(X > h) - P(X > -k) for the negated k.
  if (r > 0) return bvn + std::min(hp.above, kp.above);
  return -bvn + std::max(Extended{0}, hp.above - kp.below);
}

Extended UpperOrthants::At(const NormalPoint& h, const NormalPoint& k) const {
  if (h.x == kInf || k.x == kInf) return 0;
  if (h.x == -kInf) return k.above;
  if (k.x == -kInf) return h.above;
  if (rho_ >= 1) return std::min(h.above, k.above);
  if (rho_ <= -1) return std::max(Extended{0}, h.above - k.below);
  return std::max(Extended{0}, Finite(h, k));
}

NormalPoint AtPoint(Extended x) {
  if (std::isinf(x)) return {x, x > 0 ? Extended{1} : Extended{0}, x > 0 ? Extended{0} : Extended{1}};
  return {x, NormalCdf(x), NormalCdf(-x)};
}

Extended UpperOrthant(Extended h, Extended k, Extended rho) {
  return UpperOrthants(rho).At(AtPoint(h), AtPoint(k));
}

Extended NormalCdf(Extended x) { return std::erfc(-x / kSqrtTwo) / 2; }

double NormalQuantile(double p) {
  // Boost's inverse in extended precision, rounded once: about 1e-19
  // relative before the rounding.
  const Extended z = -kSqrtTwo * boost::math::erfc_inv(2 * static_cast<Extended>(p));
  return static_cast<double>(z) + 0.0;  // the median as 0, not -0
}

DensityTerms BivariateDensity(Extended x, Extended y, Extended rho) {
  if (std::isinf(x) || std::isinf(y)) return {};
  const Extended s = (1 - rho) * (1 + rho);
  const Extended q = x * x - 2 * rho * x * y + y * y;
  DensityTerms t;
  t.density = std::exp(-q / (2 * s)) / (kTwoPi * std::sqrt(s));
  t.slope = t.density * (rho / s + x * y / s - rho * q / (s * s));
  return t;
}

Extended RectangleProbability(Extended a1, Extended a2, Extended b1, Extended b2, Extended rho) {
  // Reflecting X takes (a1, a2] to [-a2, -a1) and rho to -rho.
  if (ReflectsX(a1, a2)) {
    std::swap(a1, a2);
    a1 = -a1;
    a2 = -a2;
    rho = -rho;
  }
  if (ReflectsX(b1, b2)) {
    std::swap(b1, b2);
    b1 = -b1;
    b2 = -b2;
    rho = -rho;
  }
  const Extended p = UpperOrthant(a1, b1, rho) - UpperOrthant(a2, b1, rho) - UpperOrthant(a1, b2, rho) +
                     UpperOrthant(a2, b2, rho);
  return std::max(Extended{0}, p);
}

}  // namespace qalt
