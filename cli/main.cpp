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

#include "analysis/session.h"
#include "analysis_steps.h"
#include "core/attempt.h"
#include "core/error.h"
#include "core/path_names.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"
#include "options.h"
#include "output/atomic_file.h"
#include "output/diagnosis_text.h"
#include "output/json_output.h"
#include "output/matrix_file_text.h"
#include "output/session_outputs.h"
#include "output/svg_heatmap.h"
#include "output/temporary_files.h"
#include "progress_line.h"
#include "report/report_writer.h"
#include "report/result_file.h"
#include "standard_streams.h"
#include "stats/certify.h"
#include "stats/diagnosis.h"
#include "stats/sweep.h"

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

// JSON, CSV, the summary or the anti-image CSV of the session, on standard
// output or in the -o file as it is.
std::optional<Error> WriteData(const qalt::cli::Options& options, qalt::analysis::Session& session,
                               const qalt::output::JsonNotes& notes) {
  return Attempt([&] {
    // JSON and CSV go out as their parts are made: at large orders they are
    // megabytes, whose formatting the writing then overlaps.
    qalt::output::TextParts parts = qalt::output::ProductParts(session, notes);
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

qalt::MatrixStore LoadInput(const qalt::cli::Options& options) {
  qalt::MatrixStore store;
  if (options.inputPath == kStandardStream) {
    qalt::LoadStandardInput(options.inputFormat, options.data, store);
  } else {
    qalt::LoadInput(options.inputPath, options.inputFormat, options.data, store);
  }
  return store;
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

Error StrictFailure() {
  return Error(qalt::ErrorKind::DoubtfulResult,
               "--strict: the result is warned of above, so nothing of it was written");
}

// Prints the warnings of a run that succeeded on a matrix that makes its
// report meaningless or values uncertain. Decided before anything is
// written: with --strict a warning fails the run and no output of the sweep
// goes out.
std::optional<Error> WarnOfDoubtfulResult(const qalt::cli::Options& options,
                                          qalt::analysis::Session& session) {
  const std::vector<std::string>* warnings = nullptr;
  if (const std::optional<Error> failure = Attempt([&] { warnings = &session.Warnings(); })) return failure;
  if (warnings->empty()) return std::nullopt;
  if (!PrintLines("qalt-report: warning: ", JoinedLines(*warnings))) return qalt::StreamWriteError();
  if (options.strict) return StrictFailure();
  return std::nullopt;
}

long long PairsOf(const qalt::MatrixStore& store) {
  const long long order = store.MatrixOrder;
  return order * (order - 1) / 2;
}

// The sweep for the chosen output (with the report's lines for text), its
// progress shown meanwhile and cleared before anything else is written.
void Compute(const qalt::cli::Options& options, qalt::analysis::Session& session, ReportLines& report) {
  qalt::cli::ProgressLine progress(PairsOf(session.Store()), qalt::cli::ProgressLine::WantedHere());
  session.Sweep(options.format == qalt::cli::OutputFormat::Text ? &report : nullptr, &progress.Counter());
}

bool WritesNotes(const qalt::cli::Options& options) {
  return options.format == qalt::cli::OutputFormat::Json || options.format == qalt::cli::OutputFormat::Csv;
}

// The report, or the data of one sweep; the failures in the order they arose.
std::vector<Error> WriteOutputs(const qalt::cli::Options& options, qalt::analysis::Session& session) {
  std::vector<Error> failures;
  const auto note = [&](const std::optional<Error>& failure) {
    if (failure) failures.push_back(*failure);
  };
  ReportLines report;
  Compute(options, session, report);
  if (const std::optional<std::string> slow = session.ReferenceNote())
    WriteToStandardError("qalt-report: note: " + *slow + "\n");
  note(session.Failure());
  if (const std::optional<Error> withheld = WarnOfDoubtfulResult(options, session)) {
    note(withheld);
    return failures;
  }
  if (options.format == qalt::cli::OutputFormat::Text) {
    note(WriteOutput(options, report));
  } else {
    const qalt::output::JsonNotes notes =
        WritesNotes(options) ? qalt::output::JsonNotesOf(session) : qalt::output::JsonNotes{};
    note(WriteData(options, session, notes));
  }
  if (options.heatmapPath) note(WriteHeatmap(options, session.Record()));
  return failures;
}

int Run(const qalt::cli::Options& options) {
  std::unique_ptr<qalt::analysis::Session> session;
  // A file that does not read gives no output at all.
  if (const std::optional<Error> readFailure = Attempt([&] {
        session =
            std::make_unique<qalt::analysis::Session>(LoadInput(options), qalt::cli::ChoicesOf(options));
      })) {
    PrintError(*readFailure);
    return kExitFailure;
  }
  const qalt::MatrixStore& store = session->Store();
  for (const std::string& note : store.ReadingNotes)
    WriteToStandardError("qalt-report: note: " + note + "\n");
  PrintPairwiseNote(store);
  std::vector<Error> failures;
  if (options.check) {
    std::optional<Error> failure = Attempt([&] { session->Diagnosis(); });
    if (!failure) failure = PrintDiagnosis(store, session->Diagnosis());
    if (failure) failures.push_back(*failure);
  }
  // The check looks at the matrix read; everything after it at the smoothed one.
  const qalt::analysis::SmoothingStep& smoothing = session->Smooth();
  if (smoothing.failure) failures.push_back(*smoothing.failure);
  WriteToStandardError(qalt::cli::SmoothingNotice(options, smoothing.note));
  if (options.matrixPath) {
    if (const std::optional<Error> failure = WriteMatrixCopy(options, store)) failures.push_back(*failure);
  }
  for (const Error& failure : WriteOutputs(options, *session)) failures.push_back(failure);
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
