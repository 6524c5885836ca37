// The dense kernels on matrices of any doubles at all (NaN, infinities,
// subnormals, ties of pivots, zeros): every form the processor has gives the
// plain loops' bits, for the product, the LU factorisation and the Cholesky
// factorisation alike.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/properties.h"
#include "stats/support/dense_kernels.h"
#include "tests/stats/plain_dense.h"

namespace qalt::fuzz {
namespace {

using testing::PlainCholesky;
using testing::PlainLu;
using Matrix = std::vector<double>;  // column-major

std::size_t At(int r, int c, int ld) { return static_cast<std::size_t>(c) * ld + r; }

// Doubles spelt by the bytes: byte 0 says how, then entries of eight raw
// bytes (any double) or of two (a small multiple of 1/64, often a tie).
class Entries {
 public:
  explicit Entries(std::string_view bytes) : bytes_(bytes) {}
  double Next(bool raw) {
    if (raw) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(Byte()) << (8 * b);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    const int high = static_cast<std::int8_t>(Byte()), low = Byte();
    return (high * 256 + low) / 64.0;
  }

 private:
  unsigned char Byte() { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0; }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Bits alike, or both not a number (whose payloads carry no result).
bool SameBits(const Matrix& a, const Matrix& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::isnan(a[k]) && std::isnan(b[k])) continue;
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return false;
  }
  return true;
}

Violation CheckForm(dense::Form form, int m, int n, int k, const Matrix& a, const Matrix& b, const Matrix& c,
                    const Matrix& square) {
  const std::string name = form == dense::Form::Avx2 ? "AVX2" : "baseline";
  dense::UseForm(form);
  Matrix product = c, plain = c;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) {
      for (int p = 0; p < k; ++p) plain[At(i, j, m)] -= a[At(i, p, m)] * b[At(p, j, k)];
    }
  }
  dense::SubtractProduct(m, n, k, a.data(), m, b.data(), k, product.data(), m);
  if (!SameBits(product, plain)) return name + " product of " + std::to_string(m) + " x " + std::to_string(n);

  Matrix lu = square, plainLu = square;
  std::vector<int> pivots(m), plainPivots(m);
  const bool done = dense::FactoriseLu(m, lu.data(), m, pivots.data());
  if (done != PlainLu(m, plainLu, plainPivots)) return name + " LU refuses otherwise than the plain one";
  if (done && (!SameBits(lu, plainLu) || pivots != plainPivots))
    return name + " LU differs from the plain one";

  Matrix cholesky = square, plainCholesky = square;
  const bool factored = dense::FactoriseCholesky(m, cholesky.data(), m);
  if (factored != PlainCholesky(m, plainCholesky))
    return name + " Cholesky refuses otherwise than the plain one";
  if (factored && !SameBits(cholesky, plainCholesky)) return name + " Cholesky differs from the plain one";
  return std::nullopt;
}

}  // namespace

Violation CheckDense(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  // Orders about the register blocks (8 x 4) and the panels (32).
  const int m = 1 + static_cast<unsigned char>(bytes[0]) % 40;
  const int n = 1 + static_cast<unsigned char>(bytes[1]) % 12;
  const int k = 1 + static_cast<unsigned char>(bytes[2]) % 40;
  const bool raw = (bytes[3] & 1) != 0;
  const bool dominant = (bytes[3] & 2) != 0;  // mostly factorisable, so the factors are compared
  Entries entries(bytes.substr(4));
  const auto fill = [&](std::size_t size) {
    Matrix v(size);
    for (double& x : v) x = entries.Next(raw);
    return v;
  };
  const Matrix a = fill(static_cast<std::size_t>(m) * k), b = fill(static_cast<std::size_t>(k) * n),
               c = fill(static_cast<std::size_t>(m) * n);
  Matrix square = fill(static_cast<std::size_t>(m) * m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < i; ++j) square[At(j, i, m)] = square[At(i, j, m)];  // symmetric, for Cholesky
    if (dominant) square[At(i, i, m)] = std::fabs(square[At(i, i, m)]) + 4 * m;
  }
  Violation found;
  for (const dense::Form form : {dense::Form::Baseline, dense::Form::Avx2}) {
    if (!dense::FormAvailable(form)) continue;
    found = CheckForm(form, m, n, k, a, b, c, square);
    if (found) break;
  }
  dense::UseForm(dense::Form::Best);
  return found;
}

}  // namespace qalt::fuzz
