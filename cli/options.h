#pragma once
// The command line of qalt-report: what it asks for, and its help texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/input_file.h"
#include "stats/sweep.h"

namespace qalt::cli {

// What goes to standard output or the -o file.
enum class OutputFormat {
  Text,          // the report
  Json,          // every value at full precision, per-item adequacy, the failure
  Csv,           // one row per pair
  Summary,       // the factorability checks as text for the terminal
  AntiImageCsv,  // one row per cell of the anti-image matrices
};

struct Options {
  std::optional<std::string> separator;   // "." or ","; otherwise the locale's rule
  std::optional<std::string> outputPath;  // the result file; otherwise standard output
  std::string inputPath;
  InputFormat inputFormat = InputFormat::Guess;  // what FILE holds; guessed unless asked
  DataOptions data;                              // how raw data become correlations
  bool dataOptionGiven = false;                  // --method or --pairwise
  bool continuityGiven = false;                  // --continuity
  OutputFormat format = OutputFormat::Text;
  bool check = false;                      // diagnose the matrix on standard error first
  bool strict = false;                     // a warning about the result fails the run
  std::optional<std::string> heatmapPath;  // also draw the partial correlations as SVG
  std::optional<std::string> matrixPath;   // also write the matrix read as a matrix file
  Engine engine = kDefaultEngine;          // how the partial correlations are computed
  std::optional<std::int64_t> cases;       // --n: the number of cases, for Bartlett's test
  std::optional<double> dropBelow;         // drop variables while the lowest MSA is below this
  bool smooth = false;                     // a matrix not positive definite becomes the nearest one that is
  bool factors = false;                    // the number of factors: eigenvalues, MAP, parallel analysis
  int iterations = 1000;                   // parallel analysis: the simulated data sets
  std::uint64_t seed = 1;                  // parallel analysis: the generator's seed
  bool iterationsGiven = false;            // --iterations or --seed
  bool help = false;
  bool version = false;
};

// "-" as FILE reads standard input; as the name of an output, it writes
// to standard output.
inline constexpr std::string_view kStandardStream = "-";

// Throws Error(ErrorKind::Usage) for a command line it does not understand.
Options ParseOptions(const std::vector<std::string>& args);

// Why the files that `options` name cannot all be written: an output that
// names the input (for "-", the regular file that standard input reads),
// or two outputs that name the same file (or both standard output). Looked
// at before anything is read or written.
std::optional<std::string> NamedFilesClash(const Options& options);

// "Usage: qalt-report [--separator SEP] [-o OUT] FILE"
std::string UsageLine();
std::string HelpText();
std::string VersionText();

}  // namespace qalt::cli
