#include "stats/factorability/chi_squared_tail.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "core/types.h"

namespace qalt {

namespace {

namespace policies = boost::math::policies;
// No exceptions: an underflow returns 0 (replaced below), the arguments are
// checked before the call.
using QuietPolicy = policies::policy<
    policies::domain_error<policies::ignore_error>, policies::pole_error<policies::ignore_error>,
    policies::overflow_error<policies::ignore_error>, policies::underflow_error<policies::ignore_error>,
    policies::evaluation_error<policies::ignore_error>>;

constexpr int kMaxFractionTerms = 100000;

// ln of the continued fraction's value, by Lentz's method.
Extended LogGammaFraction(Extended a, Extended y) {
  const Extended tiny = std::numeric_limits<Extended>::min() / std::numeric_limits<Extended>::epsilon();
  const Extended eps = std::numeric_limits<Extended>::epsilon();
  Extended b = y + 1 - a;
  Extended c = 1 / tiny;
  Extended d = std::fabs(b) < tiny ? 1 / tiny : 1 / b;
  Extended logH = std::log(std::fabs(d));
  for (int i = 1; i <= kMaxFractionTerms; ++i) {
    const Extended an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const Extended delta = d * c;
    logH += std::log(std::fabs(delta));
    if (std::fabs(delta - 1) < eps) break;
  }
  return logH;
}

Extended LogUpperGamma(Extended a, Extended y) {
  const Extended q = boost::math::gamma_q(a, y, QuietPolicy());
  // Near 1, Q's own rounding would swamp ln Q = ln(1 - P); P keeps the digits.
  if (q > 0.5L) return std::log1p(-boost::math::gamma_p(a, y, QuietPolicy()));
  if (q >= std::numeric_limits<Extended>::min()) return std::log(q);
  return -y + a * std::log(y) - boost::math::lgamma(a, QuietPolicy()) + LogGammaFraction(a, y);
}

}  // namespace

ChiSquaredTail ChiSquaredUpperTail(double x, double df) {
  x = std::max(x, 0.0);
  if (x == 0) return {};
  ChiSquaredTail tail;
  const boost::math::chi_squared_distribution<double, QuietPolicy> chi2(df);
  tail.pValue = boost::math::cdf(boost::math::complement(chi2, x));
  const Extended logQ = LogUpperGamma(static_cast<Extended>(df) / 2, static_cast<Extended>(x) / 2);
  tail.log10PValue = static_cast<double>(logQ / std::log(10.0L));
  if (!(tail.pValue >= DBL_MIN)) {
    tail.pValue = DBL_MIN;
    tail.pValueIsUpperBound = true;
  }
  return tail;
}

}  // namespace qalt
