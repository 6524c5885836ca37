#pragma once
// The command line of qalt-report: what it asks for, and its help texts.

#include <optional>
#include <string>
#include <vector>

#include "matrix/input_file.h"
#include "stats/pair_sweep.h"

namespace qalt::cli {

// What goes to standard output or the -o file.
enum class OutputFormat {
  Text,  // the report
  Json,  // every value at full precision, per-item adequacy, the failure
  Csv,   // one row per pair
};

struct Options {
  std::optional<std::string> separator;   // "." or ","; otherwise the locale's rule
  std::optional<std::string> outputPath;  // the result file; otherwise standard output
  std::string inputPath;
  InputFormat inputFormat = InputFormat::Guess;  // what FILE holds; guessed unless asked
  DataOptions data;                               // how raw data become correlations
  bool dataOptionGiven = false;                   // --method or --pairwise
  OutputFormat format = OutputFormat::Text;
  bool check = false;                      // diagnose the matrix on standard error first
  std::optional<std::string> heatmapPath;  // also draw the partial correlations as SVG
  Engine engine = kDefaultEngine;          // how the partial correlations are computed
  bool help = false;
  bool version = false;
};

// Throws Error(ErrorKind::Usage) for a command line it does not understand.
Options ParseOptions(const std::vector<std::string>& args);

// "Usage: qalt-report [--separator SEP] [-o OUT] FILE"
std::string UsageLine();
std::string HelpText();
std::string VersionText();

}  // namespace qalt::cli
