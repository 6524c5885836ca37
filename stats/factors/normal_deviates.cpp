#include "stats/factors/normal_deviates.h"

#include <cmath>

namespace qalt::factors {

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
  double series = 1.0 / 23;
  for (int k = 10; k >= 0; --k) series = 1.0 / (2 * k + 1) + z * series;
  // ln 2 in two parts: the first with 32 significant bits, so e * it is exact.
  constexpr double kLn2High = 0.693147180369123816490;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  const double e = exponent;
  return e * kLn2High + (2 * s * series + e * kLn2Low);
}

double NormalQuantile(double u) {
  const double q = u - 0.5;
  if (std::fabs(q) <= 0.425) {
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

void NormalStream::Fill(double* out, std::int64_t count) {
  std::int64_t t = 0;
  if (spare_ && count > 0) {
    out[t++] = spareValue_;
    spare_ = false;
  }
  for (; t < count; t += 2) {
    const PhiloxBlock b = Philox4x32({static_cast<std::uint32_t>(block_),
                                      static_cast<std::uint32_t>(block_ >> 32), stream_[0], stream_[1]},
                                     key_);
    ++block_;
    const double first = NormalQuantile(OpenUniform((std::uint64_t{b[1]} << 32) | b[0]));
    const double second = NormalQuantile(OpenUniform((std::uint64_t{b[3]} << 32) | b[2]));
    out[t] = first;
    if (t + 1 < count) {
      out[t + 1] = second;
    } else {
      spare_ = true;
      spareValue_ = second;
    }
  }
}

}  // namespace qalt::factors
