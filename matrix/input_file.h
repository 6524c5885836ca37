#pragma once
// The input files the window and the command-line tool open: a matrix file,
// a delimited correlation matrix, or raw data (cases x variables) whose
// correlation matrix is computed on reading.

#include <optional>
#include <string>
#include <vector>

#include "matrix/matrix_store.h"

namespace qalt {

enum class InputFormat {
  Guess,  // a matrix file or a delimited matrix, as the file's first line tells
  Qalt,   // a matrix file: the order, then the rows
  Table,  // a delimited correlation matrix
  Data,   // a delimited table of cases x variables with a header of names
};

// Polychoric keeps the data's columns in the store (DataColumns) for the
// statistics layer to estimate from; the others compute the matrix on
// reading.
enum class CorrelationMethod { Pearson, Spearman, Polychoric };

struct DataOptions {
  CorrelationMethod method = CorrelationMethod::Pearson;
  // Each pair from the cases that have both values, rather than only the
  // cases that have every value.
  bool pairwise = false;
  // Whether the first line names the variables; unset, it does unless it
  // holds numbers only.
  std::optional<bool> header;
  // Polychoric: added to every empty cell of each pair's table.
  double continuity = 0;
  // The variables to use, by the names of the header or by column numbers
  // from 1, each an item or a range of two ("A1-A5", "3-7"); every column
  // when empty. With `exclude`, every column but those.
  std::vector<std::string> columns{};
  bool exclude = false;
  // The same by the file's columns from 0, ascending, where a window has
  // ticked them; before `columns`.
  std::vector<std::size_t> columnIndices{};
};

// Guess:
//  (a) a first token that is an integer (a matrix file's order) keeps the
//      matrix-file rules, unless the whole file is a square table of numbers
//      under the delimiter of its first line (a headerless export);
//  (b) otherwise a first line that splits into two or more cells at tabs,
//      semicolons or commas is a delimited table;
//  (c) everything else keeps the matrix-file rules and their messages, a
//      file without any token (order 0) included.
// The delimiter of a table or data file is the tab if its first line holds
// one outside quotes, else the semicolon, else the comma.
//
// Fills the store's order, matrix, names and case count (InputFileName is
// left alone). Throws qalt::Error on every failure; a table or data file
// that fails leaves the store untouched.
//
// The input is opened once. A pipe, a FIFO or a device is read once: the
// guesses' looks at its head are kept for the read after them, which
// streams the rest, so raw data take the same memory as from a file.
void LoadInput(const std::string& path, InputFormat format, const DataOptions& options, MatrixStore& store);

// The same from standard input, from where it stands.
void LoadStandardInput(InputFormat format, const DataOptions& options, MatrixStore& store);

class InputDescriptor;
// The same from an input already open.
void LoadInputFrom(InputDescriptor& input, InputFormat format, const DataOptions& options,
                   MatrixStore& store);

// The same over bytes already in memory.
void LoadInputBytes(std::string_view bytes, InputFormat format, const DataOptions& options,
                    MatrixStore& store);

// The format that Guess picks for these bytes (Qalt or Table).
InputFormat GuessedFormat(std::string_view bytes);

}  // namespace qalt
