/* The straightforward way to the partial correlations, shared by the C peer
 * and the LAPACK benchmark: a matrix file read with strtod (the order, then
 * the rows), inverted by LAPACK's LU factorisation. Compiles as C and C++. */
#ifndef QALT_BENCH_MATRIX_TEXT_H
#define QALT_BENCH_MATRIX_TEXT_H

#include <lapacke.h>
#include <stdio.h>
#include <stdlib.h>

/* The file's bytes with a terminating zero, or NULL. */
static char* read_whole_file(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  char* text = NULL;
  if (fseek(file, 0, SEEK_END) == 0) {
    const long size = ftell(file);
    rewind(file);
    text = size >= 0 ? (char*)malloc((size_t)size + 1) : NULL;
    if (text && fread(text, 1, (size_t)size, file) != (size_t)size) {
      free(text);
      text = NULL;
    }
    if (text) text[size] = '\0';
  }
  fclose(file);
  return text;
}

/* The order * order values after the order, row by row, or NULL when the
 * file cannot be read or holds fewer numbers. */
static double* read_matrix_text(const char* path, int* order) {
  char* text = read_whole_file(path);
  if (!text) return NULL;
  char* at = text;
  char* end = NULL;
  *order = (int)strtod(at, &end);
  const size_t count = *order > 0 ? (size_t)*order * (size_t)*order : 0;
  double* values = count > 0 ? (double*)malloc(count * sizeof(double)) : NULL;
  for (size_t k = 0; values && k < count; ++k) {
    at = end;
    values[k] = strtod(at, &end);
    if (end == at) {
      free(values);
      values = NULL;
    }
  }
  free(text);
  return values;
}

/* Replaces the row-major order * order matrix by its inverse; 0 on success. */
static int invert_by_lu(double* matrix, int order, lapack_int* pivots) {
  const lapack_int info = LAPACKE_dgetrf(LAPACK_ROW_MAJOR, order, order, matrix, order, pivots);
  if (info != 0) return (int)info;
  return (int)LAPACKE_dgetri(LAPACK_ROW_MAJOR, order, matrix, order, pivots);
}

#endif
