#include "fuzz/byte_matrix.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qalt::fuzz {
namespace {

class ByteStream {
 public:
  explicit ByteStream(std::string_view bytes) : bytes_(bytes) {}
  unsigned Byte() { return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : 0; }
  std::uint64_t Bytes(int count) {
    std::uint64_t value = 0;
    for (int k = 0; k < count; ++k) value = value << 8 | Byte();
    return value;
  }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
};

// The codes at the bottom of the two-byte range stand for the values at the
// edges of the arithmetic; the rest are steps of `scale`.
double TwoByteValue(std::int16_t code, double scale) {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr double kSpecial[] = {0.0,
                                        -0.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        kInf,
                                        -kInf,
                                        DBL_TRUE_MIN,
                                        -DBL_TRUE_MIN,
                                        DBL_MIN,
                                        DBL_MAX,
                                        -DBL_MAX,
                                        1.0,
                                        -1.0,
                                        1 - DBL_EPSILON / 2,
                                        -(1 - DBL_EPSILON / 2),
                                        1 + DBL_EPSILON,
                                        0x1p-1074 * 3};
  constexpr int kSpecialCount = static_cast<int>(sizeof kSpecial / sizeof kSpecial[0]);
  const int fromBottom = code - INT16_MIN;
  if (fromBottom < kSpecialCount) return kSpecial[fromBottom];
  return code * scale;
}

// Scales of the two-byte entries: correlations in [-1, 1], dyadic steps
// (whose sums are exact, so dependencies stay exact), large and tiny ones.
double ScaleOf(unsigned shape) {
  static constexpr double kScales[] = {1.0 / 32767, 0x1p-10, 1e3 / 32767, 1e-150 / 32767};
  return kScales[(shape >> 3) & 3];
}

void MakeCopy(TReal2DArray& m, int n, int copy, int of) {
  for (int k = 0; k < n; ++k) {
    m[copy][k] = m[of][k];
    m[k][copy] = m[k][of];
  }
  m[copy][copy] = m[of][of];
  m[copy][of] = m[of][copy] = m[of][of];
}

// Variable `sum` = a + b, from the covariances of a and b.
void MakeSum(TReal2DArray& m, int n, int sum, int a, int b) {
  for (int k = 0; k < n; ++k) {
    if (k == sum) continue;
    m[sum][k] = m[a][k] + m[b][k];
    m[k][sum] = m[k][a] + m[k][b];
  }
  m[sum][sum] = m[a][a] + m[b][b] + m[a][b] + m[b][a];
}

}  // namespace

MatrixStore ByteMatrix(std::string_view bytes, int smallestOrder, int largestOrder) {
  ByteStream in(bytes);
  const int n = smallestOrder + static_cast<int>(in.Byte() % (largestOrder - smallestOrder + 1));
  const unsigned shape = in.Byte();
  const unsigned dependencies = in.Byte();
  const int a = static_cast<int>(in.Byte() % n), b = static_cast<int>(in.Byte() % n);
  const int c = static_cast<int>(in.Byte() % n);
  MatrixStore store;
  store.MatrixOrder = n;
  store.CorrMatrix.assign(n, std::vector<double>(n, 0.0));
  TReal2DArray& m = store.CorrMatrix;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j && (shape & 2)) m[i][j] = 1.0;
      else if (j > i && (shape & 1)) m[i][j] = m[j][i];
      else if (shape & 4) m[i][j] = std::bit_cast<double>(in.Bytes(8));
      else m[i][j] = TwoByteValue(static_cast<std::int16_t>(in.Bytes(2)), ScaleOf(shape));
    }
  }
  if ((dependencies & 1) && a != b) MakeCopy(m, n, a, b);
  if ((dependencies & 2) && c != a && c != b && a != b) MakeSum(m, n, c, a, b);
  if (shape & 32) {
    for (int k = 0; k < n; ++k) store.VariableNames.push_back("V" + std::to_string(k + 1));
  }
  return store;
}

}  // namespace qalt::fuzz
