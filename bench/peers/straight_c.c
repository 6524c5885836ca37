/* The straightforward program the report is measured against: reads a matrix
 * file (or a comma-separated table with names) with strtod, inverts the
 * matrix with LAPACK, and writes the table of partial correlations and the
 * KMO with printf.
 *   straight_c FILE OUT */
#include <math.h>

#include "matrix_text.h"

/* A matrix read as read_matrix_text does, from a comma-separated table with
 * a header row of names and a first column of names: the order is the
 * header's count of commas. */
static double* read_table_text(const char* path, int* order) {
  char* text = read_whole_file(path);
  if (!text) return NULL;
  char* at = text;
  *order = 0;
  for (; *at && *at != '\n'; ++at) *order += *at == ',';
  const size_t count = *order > 0 ? (size_t)*order * (size_t)*order : 0;
  double* values = count > 0 ? (double*)malloc(count * sizeof(double)) : NULL;
  for (size_t k = 0; values && k < count; ++k) {
    if (k % (size_t)*order == 0) { /* past the end of the line and the row's name */
      while (*at && *at != '\n') ++at;
      while (*at && *at != ',') ++at;
    }
    if (*at != ',') {
      free(values);
      values = NULL;
      break;
    }
    char* end = NULL;
    values[k] = strtod(at + 1, &end);
    if (end == at + 1) {
      free(values);
      values = NULL;
    }
    at = end;
  }
  free(text);
  return values;
}

/* A table when the first character is not part of a number. */
static double* read_matrix_or_table_text(const char* path, int* order) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  const int first = fgetc(file);
  fclose(file);
  const int number = first == ' ' || first == '+' || first == '-' || (first >= '0' && first <= '9');
  return number ? read_matrix_text(path, order) : read_table_text(path, order);
}

static void write_column_header(FILE* out, int order) {
  fputs("  ", out);
  for (int column = 1; column < order; ++column) fprintf(out, " %6d", column);
  fputs("\r\n", out);
}

/* The table of p(i, j) = -X[i][j] / sqrt(X[i][i] X[j][j]), X the inverse,
 * then the KMO from the sums over the lower triangle. */
static void write_table(FILE* out, const double* r, const double* x, int order) {
  double sum_r2 = 0, sum_p2 = 0;
  write_column_header(out, order);
  for (int i = 1; i < order; ++i) {
    fprintf(out, "%2d", i + 1);
    for (int j = 0; j < i; ++j) {
      const double p = -x[i * order + j] / sqrt(x[i * order + i] * x[j * order + j]);
      const double rij = r[i * order + j];
      sum_r2 += rij * rij;
      sum_p2 += p * p;
      fprintf(out, " %6.3f", p);
    }
    fputs("\r\n", out);
  }
  write_column_header(out, order);
  fprintf(out, "\r\nKMO = %6.3f\r\n", sum_r2 / (sum_r2 + sum_p2));
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: straight_c FILE OUT\n", stderr);
    return 2;
  }
  int order = 0;
  double* r = read_matrix_or_table_text(argv[1], &order);
  if (!r) {
    fprintf(stderr, "straight_c: cannot read a matrix from %s\n", argv[1]);
    return 1;
  }
  const size_t count = (size_t)order * (size_t)order;
  double* x = (double*)malloc(count * sizeof(double));
  lapack_int* pivots = (lapack_int*)malloc((size_t)order * sizeof(lapack_int));
  for (size_t k = 0; k < count; ++k) x[k] = r[k];
  if (invert_by_lu(x, order, pivots) != 0) {
    fprintf(stderr, "straight_c: the matrix of %s is singular\n", argv[1]);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    fprintf(stderr, "straight_c: cannot create %s\n", argv[2]);
    return 1;
  }
  write_table(out, r, x, order);
  const int failed = fclose(out) != 0;
  free(pivots);
  free(x);
  free(r);
  return failed;
}
