#pragma once
// The matrix store and the reader of correlation-matrix text files.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qalt {

// How cases with a missing value were left out of a matrix computed from raw
// data: from every pair (listwise) or only from the pairs they lack.
enum class MissingCases { Listwise, Pairwise };

// What the last Open left behind: the order read, the matrix read, and the
// chosen file's name without its folder. At start: 0, no rows, empty name.
struct MatrixStore {
  std::int32_t MatrixOrder = 0;
  TReal2DArray CorrMatrix;    // MatrixOrder rows of MatrixOrder values after a load
  std::string InputFileName;  // UTF-8

  // Beside what a correlation-matrix file holds, what other inputs can tell:
  // the variables' names in file order (UTF-8; empty when the input names
  // none), the number of cases the matrix was computed from (raw data;
  // pairwise, the smallest pair's), the number of cases read, complete or
  // not (raw data), and how missing values left cases out.
  std::vector<std::string> VariableNames;
  std::optional<std::int64_t> CaseCount;
  std::optional<std::int64_t> CasesRead;
  std::optional<MissingCases> Missing;
  // What the reader guessed about the input's layout, one sentence each, for
  // the user to be told (a column of case labels, a file without a header).
  std::vector<std::string> ReadingNotes;
  // Raw data read for a method that computes its matrix afterwards
  // (polychoric): each variable's values in case order, every case read,
  // missing values NaN. Empty otherwise; CorrMatrix stays empty until that
  // method fills it.
  std::vector<std::vector<double>> DataColumns;
};

// Variable k's name (k from 0): the input's own, else its number from 1.
std::string VariableName(const MatrixStore& store, int k);

// True when CorrMatrix holds at least MatrixOrder rows of at least
// MatrixOrder values: what the computation reads of it is there.
inline bool HoldsSquareMatrix(const MatrixStore& store) {
  const auto order = static_cast<std::size_t>(store.MatrixOrder);
  return store.CorrMatrix.size() >= order &&
         std::all_of(store.CorrMatrix.begin(), store.CorrMatrix.begin() + order,
                     [&](const std::vector<double>& row) { return row.size() >= order; });
}

// Reads the file at `path` (UTF-8, as the file system names it) into
// store.MatrixOrder and store.CorrMatrix; InputFileName is left alone.
// Throws qalt::Error on every failure; the file is closed on every path.
void LoadMatrixFile(const std::string& path, MatrixStore& store);

// The same reading rules over standard input, which stays open.
void LoadMatrixStandardInput(MatrixStore& store);

// The same reading rules over bytes already in memory (no file involved).
void LoadMatrixBytes(std::string_view bytes, MatrixStore& store);

}  // namespace qalt
