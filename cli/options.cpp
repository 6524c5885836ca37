#include "options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "core/error.h"
#include "output/output_target.h"

namespace qalt::cli {

namespace {

constexpr std::string_view kProgram = "qalt-report";

// Returns the error instead of throwing it, so that each call site shows its own throw and a
// function such as Choice can end in one without a return value.
Error UsageError(std::string message) { return Error(ErrorKind::Usage, std::move(message)); }

void SetSeparator(Options& options, std::string_view value) {
  // The comparison is exact, so an empty value, ".." or a space is refused as well. The check
  // comes before the assignment, as in the other setters.
  if (value != "." && value != ",") {
    throw UsageError("--separator takes \".\" or \",\", not \"" + std::string(value) + "\"");
  }
  options.separator = std::string(value);
}

void SetOutput(Options& options, std::string_view value) {
  // An empty value can arrive as "--output=" or as an empty argument after -o. Refusing it here
  // means that outputPath, once set, holds a non-empty name; "-" passes and is recognised later as
  // standard output.
  if (value.empty()) throw UsageError("-o needs a file name");
  options.outputPath = std::string(value);
}

// A keyword option's value: one of `choices`, or a usage error that lists
// them as `expected` says ("text, json or csv").
template <class T>
T Choice(std::string_view option, std::string_view value,
         std::initializer_list<std::pair<std::string_view, T>> choices, std::string_view expected) {
  // Matching is exact and case-sensitive: "json" is found, while "JSON" or "js" falls through to
  // the error below.
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
  }
  throw UsageError(std::string(option) + " takes " + std::string(expected) + ", not \"" + std::string(value) +
                   "\"");
}

void SetFormat(Options& options, std::string_view value) {
  // The enum type has to be spelled out: T cannot be deduced from a nested braced list.
  options.format = Choice<OutputFormat>("--format", value,
                                        {{"text", OutputFormat::Text},
                                         {"json", OutputFormat::Json},
                                         {"csv", OutputFormat::Csv},
                                         {"summary", OutputFormat::Summary},
                                         {"anti-image-csv", OutputFormat::AntiImageCsv}},
                                        "text, json, csv, summary or anti-image-csv");
}

void SetEngine(Options& options, std::string_view value) {
  options.engine = Choice<Engine>(
      "--engine", value, {{"fast", Engine::Fast}, {"reference", Engine::Reference}, {"exact", Engine::Exact}},
      "fast or reference");
}

// Writes the same field as --engine, so the later of the two on the command line wins: "--exact
// --engine fast" ends with Engine::Fast. The value parameter is unnamed because it is there only
// to fit the signature of OptionSpec::apply.
void SetExact(Options& options, std::string_view) { options.engine = Engine::Exact; }

void SetInputFormat(Options& options, std::string_view value) {
  // --data sets this field too, and again the later option wins: "--data f --input-format table"
  // leaves InputFormat::Table.
  options.inputFormat = Choice<InputFormat>(
      "--input-format", value,
      {{"qalt", InputFormat::Qalt}, {"table", InputFormat::Table}, {"data", InputFormat::Data}},
      "qalt, table or data");
}

void SetMethod(Options& options, std::string_view value) {
  options.data.method = Choice<CorrelationMethod>("--method", value,
                                                  {{"pearson", CorrelationMethod::Pearson},
                                                   {"spearman", CorrelationMethod::Spearman},
                                                   {"polychoric", CorrelationMethod::Polychoric}},
                                                  "pearson, spearman or polychoric");
  options.dataOptionGiven = true;
}

void SetPairwise(Options& options, std::string_view) {
  options.data.pairwise = true;
  options.dataOptionGiven = true;
}

void SetHeader(Options& options, std::string_view) { options.data.header = true; }
void SetNoHeader(Options& options, std::string_view) { options.data.header = false; }

// "A1-A5, C1": the items between the commas, without the spaces around them.
std::vector<std::string> ColumnItems(std::string_view option, std::string_view value) {
  std::vector<std::string> items;
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t end = std::min(value.find(',', start), value.size());
    std::string_view item = value.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) {
      throw UsageError(std::string(option) +
                       " takes names or column numbers from 1, and ranges of two, "
                       "between commas, such as 'A1-A5,C1'; \"" +
                       std::string(value) + "\" has an empty one");
    }
    items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

void SetColumnList(Options& options, std::string_view option, std::string_view value, bool exclude) {
  if (!options.data.columns.empty()) throw UsageError("--columns and --exclude: give one list of columns");
  options.data.columns = ColumnItems(option, value);
  options.data.exclude = exclude;
}
void SetColumns(Options& options, std::string_view value) {
  SetColumnList(options, "--columns", value, false);
}
void SetExclude(Options& options, std::string_view value) {
  SetColumnList(options, "--exclude", value, true);
}

void SetCheck(Options& options, std::string_view) { options.check = true; }
void SetStrict(Options& options, std::string_view) { options.strict = true; }

void SetHeatmap(Options& options, std::string_view value) {
  // Having a value in heatmapPath is what makes OutputsOf count the heatmap as an output, so an
  // empty name must not be stored.
  if (value.empty()) throw UsageError("--heatmap needs a file name");
  options.heatmapPath = std::string(value);
}

void SetWriteMatrix(Options& options, std::string_view value) {
  if (value.empty()) throw UsageError("--write-matrix needs a file name");
  options.matrixPath = std::string(value);
}

// The whole of `text` as a number of type T, in the "C" notation whatever the locale.
template <class T>
std::optional<T> WholeNumber(std::string_view text) {
  T value{};
  // from_chars reads the longest valid prefix and skips neither leading white space nor a plus
  // sign, so " 5" and "+5" fail here.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed. The error code catches text without a number, empty text and a value
  // that does not fit T; the end pointer catches leftovers. "0,5" as a double parses as 0 and
  // stops at the comma, which would otherwise pass silently as zero.
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void SetCases(Options& options, std::string_view value) {
  const std::optional<std::int64_t> cases = WholeNumber<std::int64_t>(value);
  // Presence is tested before the value is read. "1e3" gives no number, because the integer stops
  // at the "e"; "0" and "-5" do parse and are refused by the range test.
  if (!cases || *cases < 1) {
    throw UsageError("--n takes a whole number of cases above 0, not \"" + std::string(value) + "\"");
  }
  options.cases = cases;
}

void SetDropBelow(Options& options, std::string_view value) {
  const std::optional<double> threshold = WholeNumber<double>(value);
  // The range is written as a negated "inside" test because from_chars accepts "nan" for a double.
  // Each comparison with NaN is false, so the negation refuses it; testing for "<= 0 or > 1" would
  // let it through. 1 itself is accepted, 0 is not.
  if (!threshold || !(*threshold > 0 && *threshold <= 1)) {
    throw UsageError("--drop-below takes a number above 0 and at most 1, with a full stop, not \"" +
                     std::string(value) + "\"");
  }
  options.dropBelow = threshold;
}

void SetContinuity(Options& options, std::string_view value) {
  const std::optional<double> added = WholeNumber<double>(value);
  if (!added || !(*added >= 0 && *added <= 1)) {
    throw UsageError("--continuity takes a number from 0 to 1, with a full stop, not \"" +
                     std::string(value) + "\"");
  }
  options.data.continuity = *added;
  options.continuityGiven = true;
}

void SetSmooth(Options& options, std::string_view) { options.smooth = true; }

void SetFactors(Options& options, std::string_view) { options.factors = true; }

// A memory of K eigenvalues for each of p variables: a million data sets
// would already hold gigabytes at a few hundred variables.
constexpr int kMostIterations = 100000;

void SetIterations(Options& options, std::string_view value) {
  const std::optional<int> iterations = WholeNumber<int>(value);
  if (!iterations || *iterations < 1 || *iterations > kMostIterations) {
    throw UsageError("--iterations takes a whole number of simulated data sets from 1 to " +
                     std::to_string(kMostIterations) + ", not \"" + std::string(value) + "\"");
  }
  options.iterations = *iterations;
  options.iterationsGiven = true;
}

void SetSeed(Options& options, std::string_view value) {
  const std::optional<std::uint64_t> seed = WholeNumber<std::uint64_t>(value);
  if (!seed) {
    throw UsageError("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                     std::string(value) + "\"");
  }
  options.seed = *seed;
  options.iterationsGiven = true;
}

void SetHelp(Options& options, std::string_view) { options.help = true; }
void SetVersion(Options& options, std::string_view) { options.version = true; }

// One entry per option; a new option is one more row and its setter.
struct OptionSpec {
  std::string_view longName;   // "--name"
  std::string_view shortName;  // "-x", or empty
  // This is more than help text: ApplyOption decides from it whether the option takes a value, so
  // filling or clearing it changes how the command line is parsed.
  std::string_view valueName;  // empty for an option without a value
  bool inSynopsis;             // shown in the usage line
  std::string_view help;
  // Null marks the row whose value is the input file. A setter sees only Options and could not
  // update the haveInput flag, so ApplyOption handles that row itself.
  void (*apply)(Options&, std::string_view value);

  std::string_view ShownName() const { return shortName.empty() ? longName : shortName; }
};

constexpr OptionSpec kOptions[] = {
    {"--separator", "", "SEP", true, "decimal separator, \".\" or \",\" (default: the locale's)",
     SetSeparator},
    {"--output", "-o", "OUT", true,
     "write OUT as a saved result file (Windows-1251, CR LF); - for standard output", SetOutput},
    {"--format", "", "FMT", false, "text (the report, default), json, csv, summary or anti-image-csv",
     SetFormat},
    {"--engine", "", "NAME", false, "fast (default) or reference: same report, other cost; exact: --exact",
     SetEngine},
    {"--exact", "", "", false, "each value the correct rounding of the exact result (--engine exact)",
     SetExact},
    {"--input-format", "", "KIND", false, "qalt, table or data: what FILE holds (default: guessed)",
     SetInputFormat},
    {"--data", "", "FILE", false, "FILE holds raw data, cases x variables (--input-format data)", nullptr},
    {"--method", "", "NAME", false,
     "raw data: pearson (default), spearman (ranks, ties averaged) or polychoric (ordinal items)", SetMethod},
    {"--continuity", "", "C", false, "polychoric: add C to every empty cell of a pair's table (default 0)",
     SetContinuity},
    {"--pairwise", "", "", false, "raw data: each pair from the cases that have both values", SetPairwise},
    {"--header", "", "", false, "raw data: the first line names the variables (default: guessed)", SetHeader},
    {"--no-header", "", "", false, "raw data: the first line is a case; columns named \"column 1\", ...",
     SetNoHeader},
    {"--columns", "", "LIST", false, "raw data: only these variables, by name or number ('A1-A5,C1')",
     SetColumns},
    {"--exclude", "", "LIST", false, "raw data: every variable but these, by name or number", SetExclude},
    {"--check", "", "", false, "diagnose the matrix on standard error first", SetCheck},
    {"--strict", "", "", false, "fail (exit 1, nothing written) when the result is warned of", SetStrict},
    {"--heatmap", "", "SVG", false, "also draw the partial correlations as an SVG heatmap", SetHeatmap},
    {"--write-matrix", "", "OUT", false, "also write the matrix read to OUT in the QALT format",
     SetWriteMatrix},
    {"--n", "", "N", false, "the number of cases, for Bartlett's test (summary and json)", SetCases},
    {"--drop-below", "", "T", false, "drop the variable of lowest MSA while it is below T (summary, json)",
     SetDropBelow},
    {"--smooth", "", "", false, "compute from the nearest correlation matrix if not positive definite",
     SetSmooth},
    {"--factors", "", "", false, "also how many factors: eigenvalues, MAP, parallel analysis (summary, json)",
     SetFactors},
    {"--iterations", "", "K", false, "parallel analysis: K simulated data sets (default 1000)",
     SetIterations},
    {"--seed", "", "S", false, "parallel analysis: the random generator's seed (default 1)", SetSeed},
    {"--help", "-h", "", false, "show this help and exit", SetHelp},
    {"--version", "", "", false, "show the version and exit", SetVersion},
};

// Returns a pointer into the static table, or null for an unknown name. Names must match in full:
// neither an abbreviation such as "--sep" nor a joined form such as "-oOUT" is found.
const OptionSpec* FindOption(std::string_view name) {
  const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionSpec& o) {
    // Most rows have an empty short name; the emptiness test keeps an empty `name` from matching
    // them.
    return o.longName == name || (!o.shortName.empty() && o.shortName == name);
  });
  return found == std::end(kOptions) ? nullptr : found;
}

// A lone "-" is not an option, so it reaches AddInput and stands for standard input. "-5" does
// count as an option when it is not consumed as the value of the one before it.
bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Reads the option at args[k] ("--name", "--name=value" or "-x"), and its
// value from the next argument when it takes one; advances k past them.
void AddInput(std::string_view arg, Options& options, bool& haveInput) {
  // Plain arguments and --data both come through here, so "a.txt --data b.csv" is refused in
  // either order, as is the same name given twice.
  if (haveInput) throw UsageError("one input file only, not also " + std::string(arg));
  options.inputPath = std::string(arg);
  haveInput = true;
}

// Expects `k` to be a valid index and leaves it on the next unread argument, which the loop in
// ParseOptions relies on. The argument is split into name and inline value, the row is looked up,
// the value is settled, and only then is anything stored.
void ApplyOption(const std::vector<std::string>& args, std::size_t& k, Options& options, bool& haveInput) {
  const std::string_view arg = args[k];
  // Only the long form can carry an inline value: "-o=x" is looked up whole and is unknown. The
  // split is at the first "=", so "--output=a=b" gives the value "a=b".
  const auto equals = arg.substr(0, 2) == "--" ? arg.find('=') : std::string_view::npos;
  const std::string_view name = arg.substr(0, equals);
  const OptionSpec* spec = FindOption(name);
  if (!spec) throw UsageError("unknown option " + std::string(name));
  // A view into `args`, which outlives the call; setters that keep the text copy it into a string.
  // It stays empty for an option without a value.
  std::string_view value;
  if (spec->valueName.empty()) {
    if (equals != std::string_view::npos) throw UsageError(std::string(name) + " takes no value");
  } else if (equals != std::string_view::npos) {
    // "--format=" yields an empty value here and does not reach for the next argument; whether
    // empty is acceptable is left to the setter.
    value = arg.substr(equals + 1);
  } else if (k + 1 < args.size()) {
    // The next argument is taken whatever it looks like, so "-o -" works and "-o --check" names a
    // file "--check". With args "-o", "out", "in" and k at 0, this step moves k to 1 and the
    // increment at the end moves it to 2, the input.
    value = args[++k];
  } else {
    throw UsageError(std::string(name) + " needs a value");
  }
  if (spec->apply) {
    spec->apply(options, value);
  } else {  // --data FILE: the input, and what it holds
    AddInput(value, options, haveInput);
    options.inputFormat = InputFormat::Data;
  }
  ++k;
}

// An output and the option that names it; without -o, the report goes to
// standard output.
struct NamedOutput {
  // Used only in messages. It views string literals from OutputsOf, so it needs no copy.
  std::string_view option;
  std::string path;
};

std::vector<NamedOutput> OutputsOf(const Options& options) {
  std::vector<NamedOutput> outputs;
  // The report is listed even when -o is absent, because it then occupies standard output. Without
  // this entry, "--heatmap -" on its own would not be seen to collide with the report.
  outputs.push_back(options.outputPath ? NamedOutput{"-o", *options.outputPath}
                                       : NamedOutput{"the report", std::string(kStandardStream)});
  if (options.heatmapPath) outputs.push_back({"--heatmap", *options.heatmapPath});
  if (options.matrixPath) outputs.push_back({"--write-matrix", *options.matrixPath});
  return outputs;
}

std::optional<std::string> OutputsClash(const NamedOutput& a, const NamedOutput& b) {
  const bool aStandard = a.path == kStandardStream, bStandard = b.path == kStandardStream;
  if (aStandard && bStandard)
    return std::string(a.option) + " and " + std::string(b.option) + " both write to standard output";
  // Past the previous test at most one side is standard output. One such side cannot clash with a
  // named file, so NameSameFile is asked only about two real names.
  if (aStandard || bStandard || !output::NameSameFile(a.path, b.path)) return std::nullopt;
  return std::string(a.option) + " and " + std::string(b.option) + " name the same file " + b.path;
}

// Whether the output at `path` would replace the file the input is read from:
// for "-", the file that standard input reads.
bool OutputOverInput(const std::string& inputPath, const std::string& path) {
  if (path == kStandardStream) return false;
  if (inputPath == kStandardStream) return output::NameOpenFile(path, STDIN_FILENO);
  return output::NameSameFile(inputPath, path);
}

}  // namespace

std::optional<std::string> NamedFilesClash(const Options& options) {
  const std::vector<NamedOutput> outputs = OutputsOf(options);
  const std::string input = options.inputPath == kStandardStream ? "standard input" : "the input";
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (OutputOverInput(options.inputPath, outputs[k].path)) {
      return input + " and " + std::string(outputs[k].option) + " name the same file " + outputs[k].path;
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (std::optional<std::string> clash = OutputsClash(outputs[j], outputs[k])) return clash;
    }
  }
  return std::nullopt;
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool haveInput = false;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size();) {
    if (!optionsEnded && args[k] == "--") {
      optionsEnded = true;
      ++k;
    } else if (!optionsEnded && IsOption(args[k])) {
      ApplyOption(args, k, options, haveInput);
    } else {
      AddInput(args[k++], options, haveInput);
    }
  }
  if (!haveInput && !options.help && !options.version) throw UsageError("no input file");
  if (options.dataOptionGiven && options.inputFormat != InputFormat::Data) {
    throw UsageError("--method and --pairwise apply to raw data (--data FILE)");
  }
  if (options.continuityGiven && options.data.method != CorrelationMethod::Polychoric) {
    throw UsageError("--continuity applies to --method polychoric");
  }
  if (!options.data.columns.empty() && options.inputFormat != InputFormat::Data) {
    throw UsageError(std::string(options.data.exclude ? "--exclude" : "--columns") +
                     " applies to raw data (--data FILE)");
  }
  if (options.data.header && options.inputFormat != InputFormat::Data) {
    throw UsageError("--header and --no-header apply to raw data (--data FILE)");
  }
  const bool checksShown = options.format == OutputFormat::Summary || options.format == OutputFormat::Json;
  if ((options.cases || options.dropBelow || options.factors) && !checksShown) {
    throw UsageError(std::string(options.cases       ? "--n"
                                 : options.dropBelow ? "--drop-below"
                                                     : "--factors") +
                     " applies to --format summary or json");
  }
  if (options.iterationsGiven && !options.factors)
    throw UsageError("--iterations and --seed apply to --factors");
  return options;
}

// Each shown row brings its own leading space, so " FILE" can follow directly. The result has no
// line end; HelpText adds one.
std::string UsageLine() {
  std::string line = "Usage: " + std::string(kProgram);
  for (const OptionSpec& o : kOptions) {
    if (!o.inSynopsis) continue;
    line += " [" + std::string(o.ShownName());
    if (!o.valueName.empty()) line += " " + std::string(o.valueName);
    line += "]";
  }
  return line + " FILE";
}

std::string HelpText() {
  std::string text = UsageLine() +
                     "\n"
                     "Writes the report of partial correlations and the Kaiser-Meyer-Olkin measure\n"
                     "for the correlation matrix in FILE.\n"
                     "\n"
                     "Options:\n";
  for (const OptionSpec& o : kOptions) {
    std::string names = o.shortName.empty() ? "    " : std::string(o.shortName) + ", ";
    names += o.longName;
    if (!o.valueName.empty()) names += " " + std::string(o.valueName);
    names.resize(std::max<std::size_t>(names.size() + 2, 24), ' ');
    text += "  " + names + std::string(o.help) + "\n";
  }
  text +=
      "\n"
      "Without -o the report goes to standard output as UTF-8. When the computation\n"
      "fails, the lines completed before the failure are still written; a FILE that\n"
      "cannot be read gives no output. Messages go to standard error.\n"
      "\n"
      "json holds every partial correlation, the sums, the KMO value (rounded to\n"
      "double: at most 17 significant digits), each partial correlation's and the\n"
      "KMO's error_bound (a certified bound on the distance from the exact result,\n"
      "or null) and certain (whether its three decimals are the exact result's),\n"
      "each variable's measure of sampling adequacy, the warnings and any failure\n"
      "with its cause and the variables it names, with the variables' names; csv\n"
      "has a header row,column,row_name,column_name,r,partial,error_bound,certain\n"
      "and a line per pair. Both are UTF-8 with \".\" as the decimal separator, on\n"
      "standard output or, with -o, in OUT as they are. --check names asymmetry, a\n"
      "diagonal other than 1, entries outside [-1, 1], a matrix that is not positive\n"
      "definite, the determinant and the condition number.\n"
      "\n"
      "summary is the check before a factor analysis as UTF-8 text in Russian: each\n"
      "variable's measure of sampling adequacy (MSA) with Kaiser's grade, the KMO, the\n"
      "determinant, Bartlett's test of sphericity, the variables below 0.5 and, with\n"
      "--drop-below, each variable dropped and the KMO after it; its numbers take the\n"
      "separator of the report. json holds the same checks and the anti-image\n"
      "matrices. Bartlett's test needs the number of cases: --n, or the count of raw\n"
      "data, with which --n must agree. anti-image-csv has a header\n"
      "row,column,row_name,column_name,correlation,covariance and a line per cell of\n"
      "the anti-image matrices, row by row. --smooth replaces a matrix that is not a\n"
      "positive definite correlation matrix by the nearest one (Higham's alternating\n"
      "projections to a tolerance of 1e-12) and computes every output from it, the\n"
      "matrix of --write-matrix too; summary and json say so, the other formats on\n"
      "standard error. --check always diagnoses the matrix read.\n"
      "--factors adds to summary and json how many factors the matrix suggests: its\n"
      "eigenvalues and how many exceed 1 (Kaiser), Velicer's minimum average partial\n"
      "(MAP: the average squared, and fourth power of, partial correlation after the\n"
      "first m principal components, m = 0 .. p - 1) and Horn's parallel analysis:\n"
      "the eigenvalues of K data sets of normal random numbers of the same n and p\n"
      "(--iterations, default 1000), of their correlation matrices and with squared\n"
      "multiple correlations on the diagonal, against the matrix's own; it needs\n"
      "the number of cases (--n, or the count of raw data). The same --seed gives\n"
      "the same values on every machine and at any number of cores. A criterion the\n"
      "matrix does not allow (partial correlations of a matrix that is not positive\n"
      "semidefinite, squared multiple correlations of a singular one) says why.\n"
      "A failure of the computation is followed on standard error by why, naming\n"
      "the variables, and where it stopped. A run that succeeds on a matrix that\n"
      "makes the report meaningless (entries not finite or outside [-1, 1], a\n"
      "singular matrix, one that is not positive definite) or leaves printed values\n"
      "not certain in their last digit (an ill-conditioned one) prints \"warning:\" lines\n"
      "on standard error and exits with 0; --strict makes such a warning a failure:\n"
      "exit status 1, and neither standard output nor the -o or --heatmap file is\n"
      "written (--write-matrix still is, as on a failure).\n"
      "\n"
      "--write-matrix writes the matrix that was read in the QALT format: the order\n"
      "on the first line, then one row per line, every value at full precision so\n"
      "that it reads back exactly, CR LF line ends. The format holds at most 256\n"
      "variables; a larger matrix is refused and OUT is not written.\n"
      "\n"
      "FILE is a matrix file (the order, then the rows) or a delimited correlation\n"
      "matrix (comma, semicolon or tab; names in a header row and/or a first column;\n"
      "a decimal comma with semicolons or tabs): (a) a first token that is an\n"
      "integer keeps the matrix-file rules unless the whole file is a square table\n"
      "of numbers, (b) else a first line that splits at tabs, semicolons or commas\n"
      "is a table, (c) anything else keeps the matrix-file rules. --data reads a\n"
      "header of names and one case per line; missing values (empty, NA, NaN, nan,\n"
      ".) drop the case (listwise), or with --pairwise only the pairs that lack\n"
      "them, which a note on standard error says. Pearson listwise streams: its\n"
      "memory grows with the square of the variables, not with the cases;\n"
      "spearman and --pairwise keep every value. A first line of numbers only is\n"
      "a case, not a header, and an unnamed first column of text or consecutive\n"
      "integers (R's row names, pandas' index) holds case labels, not a variable:\n"
      "a note on standard error says so; --header and --no-header decide the\n"
      "first line. A variable without a name is named by its column, \"column 3\".\n"
      "Quoted numbers are numbers. A Ctrl-Z byte ends only a matrix file: in a\n"
      "table or data file it is an error.\n"
      "Tables and data may have up to 4096 variables; above 256 every value is\n"
      "certified against the exact result. The desktop window's Open reads the\n"
      "same files: its filter \"Correlation matrix\" guesses as above, \"Data\n"
      "table\" reads raw data (Pearson, listwise).\n"
      "\n"
      "--engine reference computes every cofactor from its own factorised minor,\n"
      "the definition of the results; the fast engine inverts the matrix once and\n"
      "falls back to the reference method wherever it cannot prove that the report\n"
      "comes out the same. JSON and CSV values may differ in their last digits.\n"
      "--exact prints every value as the correct rounding of its exact result for\n"
      "the matrix as stored, by certified arithmetic; it differs from the default\n"
      "only where rounding in the reference method moves a value across a rounding\n"
      "boundary, or decides a failure that the exact cofactors do not share.\n"
      "With --exact, json's and csv's partial and kmo are the doubles nearest the\n"
      "exact results (ties to even) and error_bound is half the gap to the next\n"
      "double away from zero, which says so (above 256 variables a value on or\n"
      "within about 1e-30 of a midpoint or an exact zero that the blocks of the\n"
      "matrix do not show, and every value above 2048, keeps the default's).\n"
      "\n"
      "FILE - reads standard input; OUT - and SVG - write to standard output. A\n"
      "regular file or a new name is replaced in one step in the folder where the\n"
      "file really lives (a symbolic link is followed and stays a link), keeping\n"
      "its mode and, for root, its owner and group; a file with other names (hard\n"
      "links) is written in place, with a note on standard error; a device,\n"
      "pipe or terminal is written into, never replaced; a socket, or a link that\n"
      "leads nowhere or into a loop, is refused. An output that names the input\n"
      "(for -, the file standard input reads), or two outputs that name the same\n"
      "file, are refused before anything is read.\n"
      "SIGINT, SIGTERM and SIGHUP leave no temporary file behind. A closed pipe on\n"
      "standard output ends the run quietly, by SIGPIPE.\n"
      "\n"
      "Exit status: 0 on success, 1 when reading, computing or writing fails\n"
      "(standard output and error included) or --strict meets a warning, 2 for a\n"
      "command line that is not understood or outputs that name the input or each\n"
      "other.\n";
  return text;
}

// Ends with a line break, as HelpText does, so both can be printed as they are.
std::string VersionText() { return std::string(kProgram) + " " + QALT_VERSION + "\n"; }

}  // namespace qalt::cli
