// qalt-report: the result report of a correlation-matrix file, without the
// desktop window, for scripts, batch work and headless machines.

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/attempt.h"
#include "core/error.h"
#include "core/path_names.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"
#include "options.h"
#include "output/atomic_file.h"
#include "output/csv_output.h"
#include "output/diagnosis_text.h"
#include "output/json_output.h"
#include "output/matrix_file_text.h"
#include "output/svg_heatmap.h"
#include "output/temporary_files.h"
#include "report/decimal_separator.h"
#include "report/report_writer.h"
#include "report/result_file.h"
#include "standard_streams.h"
#include "stats/sweep_record.h"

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

// The message first, as it always reads; then why, when that is known.
void PrintError(const Error& error) {
  PrintError(error.message());
  if (!error.cause().empty()) WriteToStandardError("qalt-report: " + error.cause() + "\n");
}

// Builds the report of the file read; the lines completed before a failure
// stay in `report`, and the values reach `observer` too.
std::optional<Error> BuildReport(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                                 ReportLines& report, qalt::PairConsumer& observer) {
  return Attempt([&] {
    const std::string separator = options.separator ? *options.separator : qalt::ReadUserDecimalSeparator();
    qalt::WriteReport(store, report, separator, options.engine, &observer);
  });
}

// An output file, or standard output for "-".
void WriteNamedOutput(const std::string& path, std::string_view bytes) {
  if (path == kStandardStream) {
    WriteToStandardOutput(bytes);
  } else {
    qalt::output::WriteFileAtomically(path, bytes);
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

// JSON or CSV of a sweep, on standard output or in the -o file as it is.
std::optional<Error> WriteData(const qalt::cli::Options& options, const qalt::SweepRecord& record,
                               const qalt::MatrixStore& store) {
  return Attempt([&] {
    const std::string bytes = options.format == qalt::cli::OutputFormat::Json
                                  ? qalt::output::JsonDocument(record, store.Missing)
                                  : qalt::output::CsvText(record);
    WriteNamedOutput(options.outputPath.value_or(std::string(kStandardStream)), bytes);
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
std::optional<Error> PrintDiagnosis(const qalt::MatrixStore& store) {
  return Attempt([&] {
    for (const std::string& line : qalt::output::DiagnosisLines(qalt::DiagnoseMatrix(store))) {
      if (!WriteToStandardError(line + "\n")) throw qalt::StreamWriteError();
    }
  });
}

void LoadInput(const qalt::cli::Options& options, qalt::MatrixStore& store) {
  if (options.inputPath == kStandardStream) {
    qalt::LoadStandardInput(options.inputFormat, options.data, store);
  } else {
    qalt::LoadInput(options.inputPath, options.inputFormat, options.data, store);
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

// The report, or the data of one sweep; the failures in the order they arose.
std::vector<Error> WriteOutputs(const qalt::cli::Options& options, const qalt::MatrixStore& store) {
  std::vector<Error> failures;
  const auto note = [&](const std::optional<Error>& failure) {
    if (failure) failures.push_back(*failure);
  };
  qalt::SweepRecord record;
  if (options.format == qalt::cli::OutputFormat::Text) {
    ReportLines report;
    qalt::SweepRecorder recorder(store);
    const std::optional<Error> failure = BuildReport(options, store, report, recorder);
    note(failure);
    note(WriteOutput(options, report));
    record = std::move(recorder).Finish(failure);
  } else {
    record = qalt::RecordSweep(store, options.engine);
    note(record.failure);
    note(WriteData(options, record, store));
  }
  if (options.heatmapPath) note(WriteHeatmap(options, record));
  return failures;
}

int Run(const qalt::cli::Options& options) {
  qalt::MatrixStore store;
  // A file that does not read gives no output at all.
  if (const std::optional<Error> readFailure = Attempt([&] {
        LoadInput(options, store);
        // Tables and data may be larger than the computation takes yet.
        if (store.MatrixOrder > qalt::kMaxMatrixOrder) throw qalt::NotYetComputableError(store.MatrixOrder);
      })) {
    PrintError(*readFailure);
    return kExitFailure;
  }
  PrintPairwiseNote(store);
  std::vector<Error> failures;
  if (options.check) {
    if (const std::optional<Error> failure = PrintDiagnosis(store)) failures.push_back(*failure);
  }
  if (options.matrixPath) {
    if (const std::optional<Error> failure = WriteMatrixCopy(options, store)) failures.push_back(*failure);
  }
  for (const Error& failure : WriteOutputs(options, store)) failures.push_back(failure);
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
