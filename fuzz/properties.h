#pragma once
// Properties that must hold for any input whatever: each check runs one
// input through the code under test and describes the first property it
// found broken. The fuzzers abort on a description; the corpus replay in the
// ordinary test run reports it as a failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace qalt::fuzz {

using Violation = std::optional<std::string>;

// Any bytes as a matrix file: a store of exactly N x N finite doubles
// (0 <= N <= 256) or one of the reader's own errors; never more memory than
// the matrix; the same store after an earlier, larger load; and the same
// store again from the file written back from it.
Violation CheckReader(std::string_view bytes);

// The orders the pipeline and engine checks compute; larger ones are only read.
inline constexpr int kLargestPipelineOrder = 24;

// Any bytes as a matrix file, read and reported: the report has the lines
// its order implies (N + 12), or exactly the lines completed before a
// failure of the computation, and every line keeps its layout.
Violation CheckPipeline(std::string_view bytes);
// The part of it that judges the lines of one report of order `order`,
// rendered with a comma, that completed (`failure` null) or failed.
Violation CheckReportLines(const std::vector<std::string>& lines, int order, const Error* failure);

// Any bytes as a matrix file, computed by the fast engine and by the
// reference engine: the same values as the report renders them, the same
// failure at the same pair, the same KMO.
Violation CheckEngines(std::string_view bytes);
// The same on matrices of orders 2 to 16 spelt by raw bytes, which reach
// far more of the numbers than mutated text does.
Violation CheckEngineValues(std::string_view bytes);

// The diagnosis of matrices of orders 1 to kLargestPipelineOrder spelt by
// raw bytes (any double, exact copies and sums of variables): the matrix
// check, the explanation of any failure and the warnings are whole
// sentences free of the locale, and a matrix the quick screen passes has
// nothing the diagnosis or the warnings would find.
Violation CheckDiagnosis(std::string_view bytes);

// The exact engine on matrices of orders 2 to 8 spelt by raw bytes: only the
// computation's own failures, and up to order 6 the values, the failure and
// its pair and the KMO value of an exact rational computation.
Violation CheckExact(std::string_view bytes);

// The dense kernels on matrices of any doubles spelt by raw bytes: each form
// the processor has gives the plain loops' bits for the product and both
// factorisations, and refuses exactly where they refuse.
Violation CheckDense(std::string_view bytes);

// Bartlett's test, the anti-image matrices, the adequacy, the drop
// procedure and smoothing on matrices spelt by raw bytes: a result of
// finite numbers or a refusal that names a place within the matrix; the
// smoothed matrix is one every inverse-based measure accepts.
Violation CheckFactorability(std::string_view bytes);

// Any bytes as a guessed input, a delimited table and raw data: a store of
// N x N finite values with N names or none (raw data: correlations within
// [-1, 1], symmetric, with a case count), or one of the readers' own errors.
Violation CheckTables(std::string_view bytes);

// Any bytes decode to Windows-1251 text that encodes to the same bytes; any
// bytes taken as UTF-8 either encode and decode back unchanged or are
// refused at their first unencodable character.
Violation CheckCodec(std::string_view bytes);

// Any bytes, cut into pieces at separators, delimiters and quotes: every
// piece the short way of reading takes has exactly the C library's value.
Violation CheckShortDecimals(std::string_view bytes);

// Any bytes as 80-bit bit patterns, each also with its exponent moved near
// the report's values and beside it a value near a rounding boundary: the
// report renders each as its 18 leading digits make it, shortcut or not.
Violation CheckRounding(std::string_view bytes);
// The same for one value.
Violation CheckRoundingOf(Extended value);

// Any bytes as 64-bit patterns, each also with its exponent moved among the
// outputs' numbers, as a whole number below 2^53 shifted by a power of ten,
// and as a power of ten (subnormal to large) and its neighbours, each with
// both signs: the outputs write each double as std::to_chars does.
Violation CheckShortestText(std::string_view bytes);
// The same for one value.
Violation CheckShortestTextOf(double value);

}  // namespace qalt::fuzz
