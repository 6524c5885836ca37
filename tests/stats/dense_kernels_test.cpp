// The dense kernels give the plain loops' bits: for every shape, in each form
// the processor has, and so on every processor.
#include "stats/support/dense_kernels.h"
#include "tests/stats/plain_dense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qalt::dense {
namespace {

using testing::PlainCholesky;
using testing::PlainLu;
using Matrix = std::vector<double>;  // column-major

std::size_t At(int r, int c, int ld) { return static_cast<std::size_t>(c) * ld + r; }

Matrix Random(int rows, int columns, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Matrix m(static_cast<std::size_t>(rows) * columns);
  for (double& v : m) v = value(generator);
  return m;
}

// A well-conditioned matrix of order n: random, with a heavy diagonal.
Matrix Dominant(int n, unsigned seed) {
  Matrix m = Random(n, n, seed);
  for (int k = 0; k < n; ++k) m[At(k, k, n)] += n;
  return m;
}

Matrix SymmetricDefinite(int n, unsigned seed) {
  Matrix m = Dominant(n, seed);
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r < c; ++r) m[At(r, c, n)] = m[At(c, r, n)];
  }
  return m;
}

bool SameBits(const Matrix& a, const Matrix& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<Form> FormsHere() {
  std::vector<Form> forms{Form::Baseline};
  if (FormAvailable(Form::Avx2)) forms.push_back(Form::Avx2);
  return forms;
}

std::string NameOf(Form form) { return form == Form::Avx2 ? "AVX2" : "baseline"; }

class EachForm : public ::testing::Test {
 protected:
  void TearDown() override { UseForm(Form::Best); }
};

struct Shape {
  int m, n, k;
};

// Edges of the register block (8 x 4), of the packed block (256 rows) and of
// the depth per pass (256).
const Shape kShapes[] = {{1, 1, 1},
                         {7, 3, 5},
                         {8, 4, 1},
                         {8, 4, 256},
                         {9, 5, 257},
                         {16, 1, 40},
                         {33, 7, 513},
                         {257, 6, 20},
                         {300, 17, 300},
                         // enough terms for the product to split its columns among threads
                         {300, 301, 200}};

TEST_F(EachForm, ProductIsThePlainLoopsBits) {
  for (const Form form : FormsHere()) {
    UseForm(form);
    for (const Shape& s : kShapes) {
      const int lda = s.m + 3, ldb = s.k + 1, ldc = s.m + 2;  // leading dimensions beyond the shape
      const Matrix a = Random(lda, s.k, 1), b = Random(ldb, s.n, 2);
      Matrix c = Random(ldc, s.n, 3), plain = c;
      for (int j = 0; j < s.n; ++j) {
        for (int i = 0; i < s.m; ++i) {
          for (int p = 0; p < s.k; ++p) plain[At(i, j, ldc)] -= a[At(i, p, lda)] * b[At(p, j, ldb)];
        }
      }
      SubtractProduct(s.m, s.n, s.k, a.data(), lda, b.data(), ldb, c.data(), ldc);
      EXPECT_TRUE(SameBits(c, plain)) << NameOf(form) << ", " << s.m << " x " << s.n << " x " << s.k;
    }
  }
}

// Orders about the panel (32) and the solves' splits.
const int kOrders[] = {1, 2, 7, 31, 32, 33, 64, 97, 130};

TEST_F(EachForm, LuIsTheUnblockedEliminationsBits) {
  for (const Form form : FormsHere()) {
    UseForm(form);
    for (const int n : kOrders) {
      Matrix a = Random(n, n, 10 + n), plain = a;
      std::vector<int> pivots(n), plainPivots(n);
      ASSERT_TRUE(PlainLu(n, plain, plainPivots));
      ASSERT_TRUE(FactoriseLu(n, a.data(), n, pivots.data()));
      EXPECT_TRUE(SameBits(a, plain)) << NameOf(form) << ", order " << n;
      EXPECT_EQ(pivots, plainPivots) << NameOf(form) << ", order " << n;
    }
  }
}

TEST(DenseLu, TiesOfPivotsTakeTheFirstAndAZeroPivotRefuses) {
  // Column 0 has two equal largest magnitudes: the first of them pivots.
  Matrix ties = {1, -2, 2, 0, 1, 1, 1, 0, 3};
  std::vector<int> pivots(3);
  ASSERT_TRUE(FactoriseLu(3, ties.data(), 3, pivots.data()));
  EXPECT_EQ(pivots[0], 1);
  Matrix singular = {1, 2, 4, 1, 2, 4, 0, 1, 5};  // two equal columns, exactly eliminated
  EXPECT_FALSE(FactoriseLu(3, singular.data(), 3, pivots.data()));
}

TEST_F(EachForm, CholeskyIsTheUnblockedFactorsBitsAndKeepsTheUpperTriangle) {
  for (const Form form : FormsHere()) {
    UseForm(form);
    for (const int n : kOrders) {
      Matrix a = SymmetricDefinite(n, 20 + n);
      for (int c = 1; c < n; ++c) a[At(0, c, n)] = -7;  // a mark the factorisation must leave
      Matrix plain = a;
      ASSERT_TRUE(PlainCholesky(n, plain));
      ASSERT_TRUE(FactoriseCholesky(n, a.data(), n));
      EXPECT_TRUE(SameBits(a, plain)) << NameOf(form) << ", order " << n;
    }
  }
}

TEST(DenseCholesky, RefusesWhatIsNotPositiveDefinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Matrix a;
  } const cases[] = {
      {"negative pivot", {1, 2, 2, 1}},
      {"zero pivot", {1, 1, 1, 1}},
      {"not a number", {1, nan, nan, 1}},
  };
  for (const Case& c : cases) {
    Matrix a = c.a;
    EXPECT_FALSE(FactoriseCholesky(2, a.data(), 2)) << c.what;
  }
}

TEST_F(EachForm, LowerSolveIsForwardSubstitutionsBits) {
  for (const Form form : FormsHere()) {
    UseForm(form);
    for (const int n : kOrders) {
      const int columns = 5;
      const Matrix t = Random(n, n, 30 + n);
      Matrix b = Random(n, columns, 40 + n), plain = b;
      for (int j = 0; j < columns; ++j) {
        for (int i = 0; i < n; ++i) {
          for (int s = 0; s < i; ++s) plain[At(i, j, n)] -= t[At(i, s, n)] * plain[At(s, j, n)];
        }
      }
      SolveUnitLower(n, columns, t.data(), n, b.data(), n);
      EXPECT_TRUE(SameBits(b, plain)) << NameOf(form) << ", order " << n;
    }
  }
}

// The upper solve's order of terms is its split's, not the plain loop's: the
// forms agree bit for bit and the solution's residual is within the bound.
TEST_F(EachForm, UpperSolveIsTheSameInEveryFormAndSolves) {
  for (const int n : kOrders) {
    const int columns = 6;
    const Matrix t = Dominant(n, 50 + n), rhs = Random(n, columns, 60 + n);
    std::vector<Matrix> solutions;
    for (const Form form : FormsHere()) {
      UseForm(form);
      Matrix x = rhs;
      SolveUpper(n, columns, t.data(), n, x.data(), n);
      solutions.push_back(x);
    }
    for (const Matrix& x : solutions) EXPECT_TRUE(SameBits(x, solutions.front())) << "order " << n;
    const Matrix& x = solutions.front();
    for (int j = 0; j < columns; ++j) {
      for (int i = 0; i < n; ++i) {
        long double residual = rhs[At(i, j, n)], scale = 0;
        for (int s = i; s < n; ++s) {
          residual -= static_cast<long double>(t[At(i, s, n)]) * x[At(s, j, n)];
          scale += std::fabs(static_cast<long double>(t[At(i, s, n)]) * x[At(s, j, n)]);
        }
        EXPECT_LE(std::fabs(residual), (n + 1) * std::numeric_limits<double>::epsilon() * scale)
            << "order " << n << ", entry " << i << ", " << j;
      }
    }
  }
}

}  // namespace
}  // namespace qalt::dense
