#pragma once
// Dense double kernels whose results are the same bits on every x86-64
// processor and at any blocking: the fast engine's LU factorisation and
// inverse, the triangular solves of the certificates and the diagnosis's
// Cholesky screen. Internal to the layer.
//
// Every entry is formed as the plain loop forms it: its terms subtracted in
// place one at a time, in a fixed order, each product rounded before its
// subtraction (no fused multiply-add; the layer is built with
// -ffp-contract=off). Vectors only take several independent entries at once,
// so the SSE2 and AVX2 forms, chosen by the processor at run time, give
// identical results; so does any split into blocks, since a block only moves
// where an entry's next terms are subtracted, not their order. (A tuned BLAS
// picks its kernels by processor, sums in its own blocks and fuses products:
// its last bits change from one machine to the next.)
//
// The error bounds are those of the unblocked algorithms: an inner product of
// k terms, however they are ordered, is within gamma(k) of its exact value,
// relative to the sum of the terms' magnitudes.
//
// All matrices are column-major with a leading dimension (ld >= rows).

namespace qalt::dense {

// C -= A B for C m x n, A m x k, B k x n: each c(i, j) takes its terms
// a(i, p) b(p, j) in rising p.
void SubtractProduct(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
                     int ldc);

// T X = B in place for the unit lower triangle T (n x n) and B (n x m):
// x(i) = b(i) - sum over t < i of t(i, t) x(t), in rising t.
void SolveUnitLower(int n, int m, const double* t, int ldt, double* b, int ldb);

// T X = B in place for the upper triangle T with its diagonal: x(i) =
// (b(i) - sum over t > i of t(i, t) x(t)) / t(i, i), with the terms of the
// trailing half of each split first.
void SolveUpper(int n, int m, const double* t, int ldt, double* b, int ldb);

// P A = L U in place with partial pivoting by the first largest magnitude of
// each column, bit for bit the unblocked right-looking elimination: L's
// entries divided by their pivot, every update in rising order of the
// eliminated column. pivots[k] is the row (from 0) swapped with row k at
// step k. False when a pivot is exactly zero (A is then left part-way).
bool FactoriseLu(int n, double* a, int lda, int* pivots);

// A = L L^T in place (the lower triangle is read and written, the upper one
// left as it was), bit for bit the unblocked column Cholesky. False when a
// pivot is not positive or not a number.
bool FactoriseCholesky(int n, double* a, int lda);

// Which form of the kernels runs: the processor's best, or, for the tests
// that compare the forms, one of them.
enum class Form { Best, Baseline, Avx2 };
void UseForm(Form form);
bool FormAvailable(Form form);

}  // namespace qalt::dense
