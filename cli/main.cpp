// qalt-report: the result report of a correlation-matrix file, without the
// desktop window, for scripts, batch work and headless machines.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_steps.h"
#include "core/attempt.h"
#include "core/error.h"
#include "core/path_names.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"
#include "options.h"
#include "output/atomic_file.h"
#include "output/csv_output.h"
#include "output/diagnosis_text.h"
#include "output/explanation.h"
#include "output/json_output.h"
#include "output/matrix_file_text.h"
#include "output/reference_note.h"
#include "output/svg_heatmap.h"
#include "output/temporary_files.h"
#include "progress_line.h"
#include "report/decimal_separator.h"
#include "report/report_writer.h"
#include "report/result_file.h"
#include "standard_streams.h"
#include "stats/diagnosis.h"
#include "stats/exact_bounds.h"
#include "stats/polychoric/polychoric.h"
#include "stats/sweep_record.h"
#include "stats/whole_inverse.h"

namespace {

using qalt::Attempt;
using qalt::Error;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Holds the report as the result view would: nothing until it is cleared.
class ReportLines : public qalt::LineView {
 public:
  void Clear() override {
    lines.clear();
    started = true;
  }
  void Append(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
  bool started = false;
};

using qalt::cli::kStandardStream;
using qalt::cli::WriteToStandardError;
using qalt::cli::WriteToStandardOutput;

void PrintError(const std::string& message) {
  WriteToStandardError("qalt-report: " + qalt::DisplayedMessage(message) + "\n");
}

// Each line of `text` as a line of its own on standard error, after `prefix`.
bool PrintLines(const std::string& prefix, std::string_view text) {
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines += prefix + std::string(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return WriteToStandardError(lines);
}

// The message first, as it always reads; then why, when that is known, a
// line for each sentence.
void PrintError(const Error& error) {
  PrintError(error.message());
  PrintLines("qalt-report: ", error.cause());
}

// Builds the report of the file read; the lines completed before a failure
// stay in `report`, and the values reach `observer` too when there is one.
std::optional<Error> BuildReport(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                                 ReportLines& report, qalt::PairConsumer* observer,
                                 qalt::ReferenceUse* use = nullptr) {
  return Attempt([&] {
    const std::string separator = options.separator ? *options.separator : qalt::ReadUserDecimalSeparator();
    qalt::WriteReport(store, report, separator, options.engine, observer, nullptr, use);
  });
}

// A file that was written in place, not replaced, is said to be: its other
// names show the new bytes, and a failure could have left it part-written.
void NoteHowWritten(const std::string& path, const qalt::output::OutputTarget& target) {
  if (target.kind != qalt::output::TargetKind::LinkedFile) return;
  const long others = target.links - 1;
  WriteToStandardError("qalt-report: note: " + path + " has " + std::to_string(others) +
                       (others == 1 ? " other name (a hard link)" : " other names (hard links)") +
                       ": written in place, so that every name shows the new bytes, not "
                       "replaced in one step\n");
}

// An output file, or standard output for "-".
void WriteNamedOutput(const std::string& path, std::string_view bytes) {
  if (path == kStandardStream) {
    WriteToStandardOutput(bytes);
  } else {
    NoteHowWritten(path, qalt::output::WriteFileAtomically(path, bytes));
  }
}

// The same for parts still in the making, each written once it is made.
void WriteNamedOutput(const std::string& path, qalt::output::TextParts& parts) {
  if (path == kStandardStream) {
    for (std::size_t k = 0; k < parts.Size(); ++k) WriteToStandardOutput(parts.Take(k));
  } else {
    NoteHowWritten(path, qalt::output::WriteFileAtomically(path, parts));
  }
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// A report that never started (the file did not read) leaves an existing
// output file alone rather than emptying it.
std::optional<Error> WriteOutput(const qalt::cli::Options& options, const ReportLines& report) {
  return Attempt([&] {
    if (!options.outputPath) {
      WriteToStandardOutput(JoinedLines(report.lines));
    } else if (report.started) {
      WriteNamedOutput(*options.outputPath, qalt::ResultFileBytes(report.lines));
    }
  });
}

// JSON, CSV or the summary of a sweep, on standard output or in the -o file
// as it is.
std::optional<Error> WriteData(const qalt::cli::Options& options, const qalt::SweepRecord& record,
                               const qalt::MatrixStore& store,
                               const std::optional<qalt::SmoothingNote>& smoothing,
                               const qalt::output::JsonNotes& notes, qalt::cli::AheadOfSweep& ahead) {
  return Attempt([&] {
    // JSON and CSV go out as their parts are made: at large orders they are
    // megabytes, whose formatting the writing then overlaps.
    qalt::output::TextParts parts = qalt::cli::DataParts(options, record, store, smoothing, notes, ahead);
    WriteNamedOutput(options.outputPath.value_or(std::string(kStandardStream)), parts);
  });
}

std::string SourceName(const std::string& path) {
  return path == kStandardStream ? "standard input" : qalt::NamePart(path);
}

std::optional<Error> WriteHeatmap(const qalt::cli::Options& options, const qalt::SweepRecord& record) {
  return Attempt([&] {
    WriteNamedOutput(*options.heatmapPath, qalt::output::HeatmapSvg(record, SourceName(options.inputPath)));
  });
}

// The diagnosis goes out before any output, and changes nothing; findings
// that cannot be shown fail the run.
std::optional<Error> PrintDiagnosis(const qalt::MatrixStore& store, const qalt::MatrixDiagnosis& diagnosis) {
  return Attempt([&] {
    for (const std::string& line : qalt::output::DiagnosisLines(diagnosis, store)) {
      if (!WriteToStandardError(line + "\n")) throw qalt::StreamWriteError();
    }
  });
}

// TEMPORARY polychoric wiring, until the analysis session estimates after
// loading: the estimate made in LoadInput, for the JSON document.
std::optional<qalt::output::PolychoricJson> polychoricEstimate;

void LoadInput(const qalt::cli::Options& options, qalt::MatrixStore& store) {
  if (options.inputPath == kStandardStream) {
    qalt::LoadStandardInput(options.inputFormat, options.data, store);
  } else {
    qalt::LoadInput(options.inputPath, options.inputFormat, options.data, store);
  }
  if (options.data.method == qalt::CorrelationMethod::Polychoric) {  // TEMPORARY polychoric wiring
    const qalt::PolychoricOptions polychoric{options.data.pairwise, options.data.continuity, 0};
    auto result = std::make_shared<const qalt::PolychoricResult>(qalt::ComputePolychoric(store, polychoric));
    std::vector<std::string> names;
    for (int k = 0; k < store.MatrixOrder; ++k) names.push_back(qalt::VariableName(store, k));
    polychoricEstimate = qalt::output::PolychoricJson{result, names, options.data.continuity};
  }
}

// Pairwise correlations rest on different cases: the reader is told, beside
// the report, which stays as it is.
void PrintPairwiseNote(const qalt::MatrixStore& store) {
  if (store.Missing != qalt::MissingCases::Pairwise || !store.CaseCount) return;
  WriteToStandardError(
      "qalt-report: note: correlations from all complete pairs of each two variables (pairwise); the "
      "smallest "
      "pair has " +
      std::to_string(*store.CaseCount) + " cases\n");
}

// The matrix read, in the format every copy of QALT opens.
std::optional<Error> WriteMatrixCopy(const qalt::cli::Options& options, const qalt::MatrixStore& store) {
  return Attempt([&] {
    const std::string& path = *options.matrixPath;
    const std::string destination = path == kStandardStream ? "standard output" : path;
    WriteNamedOutput(path, qalt::output::MatrixFileTextFor(destination, store));
  });
}

// The diagnosis of the matrix computed from, made when first asked for: on a
// large matrix it costs more than the sweep, and a sound matrix with nothing
// to check, explain or warn of needs none. The warnings need only its
// findings, without the factorisations behind the determinant and the
// condition number.
class LazyDiagnosis {
 public:
  explicit LazyDiagnosis(const qalt::MatrixStore& store) : store_(store) {}

  const qalt::MatrixDiagnosis& Get() {
    if (!diagnosis_ || diagnosis_->scope != qalt::DiagnosisScope::Everything) {
      diagnosis_ = qalt::DiagnoseMatrix(store_);
    }
    return *diagnosis_;
  }
  const qalt::MatrixDiagnosis& ForWarnings() {
    if (!diagnosis_) diagnosis_ = qalt::DiagnoseMatrix(store_, qalt::DiagnosisScope::Warnings);
    return *diagnosis_;
  }
  // The store has changed (smoothed): what was found no longer holds.
  void Forget() { diagnosis_.reset(); }

 private:
  const qalt::MatrixStore& store_;
  std::optional<qalt::MatrixDiagnosis> diagnosis_;
};

// A failure of the sweep with its cause in the matrix, to be printed after
// it; the cause is kept in `explanation` for the JSON document too.
std::optional<Error> ExplainedFailure(const qalt::MatrixStore& store, LazyDiagnosis& diagnosis,
                                      const std::optional<Error>& failure, const qalt::SweepRecord& record,
                                      qalt::output::FailureExplanation& explanation) {
  if (!failure) return failure;
  if (!qalt::output::IsArithmeticFailure(*failure))
    return qalt::output::ExplainedFailure(store, *failure, record.failedPair);
  // A diagnosis that cannot be made leaves the failure as it is.
  Attempt([&] {
    explanation =
        qalt::output::ExplainFailureWithVariables(store, diagnosis.Get(), *failure, record.failedPair);
  });
  return qalt::output::WithExplanation(*failure, explanation);
}

Error StrictFailure() {
  return Error(qalt::ErrorKind::DoubtfulResult,
               "--strict: the result is warned of above, so nothing of it was written");
}

bool AnyUncertain(const std::optional<qalt::output::UncertainValues>& uncertain) {
  return uncertain && (!uncertain->pairs.empty() || uncertain->kmo);
}

// Prints the warnings of a run that succeeded on a matrix that makes its
// report meaningless or values uncertain, and keeps them in `notes`.
// Decided before anything is written: with --strict a warning fails the run
// and no output of the sweep goes out.
std::optional<Error> WarnOfDoubtfulResult(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                                          LazyDiagnosis& diagnosis, const qalt::SweepRecord& record,
                                          bool surelySound, qalt::output::JsonNotes& notes) {
  if (record.failure) return std::nullopt;
  std::optional<qalt::output::UncertainValues> uncertain;
  if (notes.certificates) uncertain = qalt::output::UncertainValuesOf(record, *notes.certificates);
  if (surelySound && !AnyUncertain(uncertain) && !qalt::output::TooFewCases(store)) return std::nullopt;
  std::vector<std::string>& warnings = notes.warnings;
  if (const std::optional<Error> failure = Attempt([&] {
        warnings = qalt::output::DoubtfulResultWarnings(store, diagnosis.ForWarnings(), record, uncertain);
      })) {
    return failure;
  }
  if (warnings.empty()) return std::nullopt;
  if (!PrintLines("qalt-report: warning: ", JoinedLines(warnings))) return qalt::StreamWriteError();
  if (options.strict) return StrictFailure();
  return std::nullopt;
}

// One sweep over the store: in text format the report's lines with it.
struct Sweep {
  ReportLines report;
  qalt::SweepRecord record;
  std::optional<Error> failure;
};

long long PairsOf(const qalt::MatrixStore& store) {
  const long long order = store.MatrixOrder;
  return order * (order - 1) / 2;
}

// Why the run was slow, where the reference method took long.
void PrintReferenceNote(const qalt::MatrixStore& store, const qalt::ReferenceUse& use) {
  if (const std::optional<std::string> note = qalt::output::SlowReferenceNote(use, PairsOf(store)))
    WriteToStandardError("qalt-report: note: " + *note + "\n");
}

// The sweep for the chosen output (with the report's lines for text), its
// progress shown meanwhile and cleared before anything else is written.
// `formed`: the whole inverse formed beforehand, for the fast engine to take.
std::optional<Error> Compute(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                             const qalt::WholeInverse* formed, ReportLines& report,
                             qalt::PairConsumer& recorder, qalt::ReferenceUse& use) {
  qalt::cli::ProgressLine progress(PairsOf(store), qalt::cli::ProgressLine::WantedHere());
  qalt::cli::CountingConsumer counting(recorder, progress);
  if (options.format == qalt::cli::OutputFormat::Text)
    return BuildReport(options, store, report, &counting, &use);
  qalt::PairSweep sweep(store, options.engine, nullptr, formed);
  const std::optional<Error> failure = Attempt([&] { sweep.Run(counting); });
  use = sweep.Reference();
  return failure;
}

// The report of a matrix that is surely sound, without a heat map, needs
// the outcome of the sweep alone: its values go into the report's lines, and
// nothing after the sweep looks at them (no certificates, no warnings).
qalt::SweepRecorder::Values RecordedValues(const qalt::cli::Options& options, bool soundMatrix) {
  const bool outcomeAlone =
      options.format == qalt::cli::OutputFormat::Text && soundMatrix && !options.heatmapPath;
  return outcomeAlone ? qalt::SweepRecorder::Values::Counted : qalt::SweepRecorder::Values::Kept;
}

Sweep RunSweep(const qalt::cli::Options& options, const qalt::MatrixStore& store,
               const qalt::WholeInverse* formed, bool soundMatrix) {
  Sweep sweep;
  // Only JSON and CSV write the exact engine's nearest doubles.
  const bool nearestDoubles =
      options.format == qalt::cli::OutputFormat::Json || options.format == qalt::cli::OutputFormat::Csv;
  qalt::SweepRecorder recorder(store, RecordedValues(options, soundMatrix), nearestDoubles);
  qalt::ReferenceUse use;
  sweep.failure = Compute(options, store, formed, sweep.report, recorder, use);
  sweep.record = std::move(recorder).Finish(sweep.failure);
  sweep.record.reference = use;
  // The KMO quotient fails after the last pair in the record alone, outside
  // the report: it fails the run in every format, as it fails the report.
  if (!sweep.failure && sweep.record.allPairsDone) sweep.failure = sweep.record.failure;
  // The anti-image matrices need no partial correlation of the sweep.
  const bool pairFailed = sweep.failure && !sweep.record.allPairsDone;
  if (options.format == qalt::cli::OutputFormat::AntiImageCsv && pairFailed) sweep.failure.reset();
  return sweep;
}

// The report, or the data of one sweep; the failures in the order they arose.
std::vector<Error> WriteOutputs(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                                LazyDiagnosis& diagnosis,
                                const std::optional<qalt::SmoothingNote>& smoothing) {
  std::vector<Error> failures;
  const auto note = [&](const std::optional<Error>& failure) {
    if (failure) failures.push_back(*failure);
  };
  qalt::cli::AheadOfSweep ahead(options, store, smoothing);
  const bool soundMatrix = qalt::SurelyProperCorrelationMatrix(store);
  const Sweep sweep = RunSweep(options, store, ahead.Inverse(), soundMatrix);
  PrintReferenceNote(store, sweep.record.reference);
  qalt::output::JsonNotes notes;
  notes.missing = store.Missing;
  notes.polychoric = polychoricEstimate;  // TEMPORARY polychoric wiring
  note(ExplainedFailure(store, diagnosis, sweep.failure, sweep.record, notes.failure));
  const bool surelySound = !sweep.record.failure && soundMatrix;
  if (qalt::cli::NeedsCertificates(options, sweep.record, surelySound)) {
    // Certificates that cannot be computed are left out: the outputs then
    // claim no bound and no certainty.
    Attempt([&] { notes.certificates = ahead.Certify(sweep.record); });
  }
  if (const std::optional<Error> withheld =
          WarnOfDoubtfulResult(options, store, diagnosis, sweep.record, surelySound, notes)) {
    note(withheld);
    return failures;
  }
  note(options.format == qalt::cli::OutputFormat::Text
           ? WriteOutput(options, sweep.report)
           : WriteData(options, sweep.record, store, smoothing, notes, ahead));
  if (options.heatmapPath) note(WriteHeatmap(options, sweep.record));
  return failures;
}

int Run(const qalt::cli::Options& options) {
  qalt::MatrixStore store;
  // A file that does not read gives no output at all.
  if (const std::optional<Error> readFailure = Attempt([&] {
        LoadInput(options, store);
        qalt::cli::ApplyCaseCount(options, store);
      })) {
    PrintError(*readFailure);
    return kExitFailure;
  }
  // One diagnosis serves the check, the explanation of a failure and the warnings.
  LazyDiagnosis diagnosis(store);
  for (const std::string& note : store.ReadingNotes)
    WriteToStandardError("qalt-report: note: " + note + "\n");
  PrintPairwiseNote(store);
  std::vector<Error> failures;
  if (options.check) {
    std::optional<Error> failure = Attempt([&] { diagnosis.Get(); });
    if (!failure) failure = PrintDiagnosis(store, diagnosis.Get());
    if (failure) failures.push_back(*failure);
  }
  // The check looks at the matrix read; everything after it at the smoothed one.
  const qalt::cli::SmoothingStep smoothing = qalt::cli::SmoothIfAsked(options, store);
  if (smoothing.failure) failures.push_back(*smoothing.failure);
  if (smoothing.note) diagnosis.Forget();
  WriteToStandardError(qalt::cli::SmoothingNotice(options, smoothing.note));
  if (options.matrixPath) {
    if (const std::optional<Error> failure = WriteMatrixCopy(options, store)) failures.push_back(*failure);
  }
  for (const Error& failure : WriteOutputs(options, store, diagnosis, smoothing.note))
    failures.push_back(failure);
  for (const Error& failure : failures) PrintError(failure);
  return failures.empty() ? 0 : kExitFailure;
}

// --help and --version: exit status 1 when the text cannot be shown.
int PrintText(const std::string& text) {
  if (const std::optional<Error> failure = Attempt([&] { WriteToStandardOutput(text); })) {
    PrintError(*failure);
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale of the environment, as the desktop application has it: it
  // supplies the decimal separator when none is asked for.
  std::setlocale(LC_ALL, "");
  qalt::output::RemoveTemporaryFilesOnTermination();
  qalt::cli::Options options;
  try {
    options = qalt::cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Error& e) {
    PrintError(e.message());
    WriteToStandardError(qalt::cli::UsageLine() + "\nTry 'qalt-report --help' for more information.\n");
    return kExitUsage;
  }
  if (options.help) return PrintText(qalt::cli::HelpText());
  if (options.version) return PrintText(qalt::cli::VersionText());
  if (const std::optional<std::string> clash = qalt::cli::NamedFilesClash(options)) {
    PrintError(*clash);
    return kExitUsage;
  }
  return Run(options);
}
