// qalt-report: the result report of a correlation-matrix file, without the
// desktop window, for scripts, batch work and headless machines.

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/attempt.h"
#include "output/csv_output.h"
#include "output/json_output.h"
#include "output/diagnosis_text.h"
#include "options.h"
#include "output/atomic_file.h"
#include "output/svg_heatmap.h"
#include "stats/sweep_record.h"
#include "core/error.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"
#include "report/decimal_separator.h"
#include "report/report_writer.h"
#include "report/result_file.h"

namespace {

using qalt::Error;
using qalt::Attempt;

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

void PrintError(const std::string& message) {
  std::fprintf(stderr, "qalt-report: %s\n", qalt::DisplayedMessage(message).c_str());
}

// Builds the report of the file read; the lines completed before a failure
// stay in `report`, and the values reach `observer` too.
std::optional<Error> BuildReport(const qalt::cli::Options& options, const qalt::MatrixStore& store,
                                 ReportLines& report, qalt::PairConsumer& observer) {
  return Attempt([&] {
    const std::string separator =
        options.separator ? *options.separator : qalt::ReadUserDecimalSeparator();
    qalt::WriteReport(store, report, separator, options.engine, &observer);
  });
}

void WriteToStandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw qalt::StreamWriteError();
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
      qalt::output::WriteFileAtomically(*options.outputPath, qalt::ResultFileBytes(report.lines));
    }
  });
}

// JSON or CSV of a sweep, on standard output or in the -o file as it is.
std::optional<Error> WriteData(const qalt::cli::Options& options, const qalt::SweepRecord& record) {
  return Attempt([&] {
    const std::string bytes = options.format == qalt::cli::OutputFormat::Json
                                  ? qalt::output::JsonDocument(record)
                                  : qalt::output::CsvText(record);
    if (options.outputPath) {
      qalt::output::WriteFileAtomically(*options.outputPath, bytes);
    } else {
      WriteToStandardOutput(bytes);
    }
  });
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Error> WriteHeatmap(const qalt::cli::Options& options, const qalt::SweepRecord& record) {
  return Attempt([&] {
    qalt::output::WriteFileAtomically(*options.heatmapPath,
                                   qalt::output::HeatmapSvg(record, FileNameOf(options.inputPath)));
  });
}

// The diagnosis goes out before any output, and changes nothing.
std::optional<Error> PrintDiagnosis(const qalt::MatrixStore& store) {
  return Attempt([&] {
    for (const std::string& line : qalt::output::DiagnosisLines(qalt::DiagnoseMatrix(store))) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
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
    note(WriteData(options, record));
  }
  if (options.heatmapPath) note(WriteHeatmap(options, record));
  return failures;
}

int Run(const qalt::cli::Options& options) {
  qalt::MatrixStore store;
  // A file that does not read gives no output at all.
  if (const std::optional<Error> readFailure = Attempt([&] {
        qalt::LoadInput(options.inputPath, options.inputFormat, options.data, store);
        // Tables and data may be larger than the computation takes yet.
        if (store.MatrixOrder > qalt::kMaxMatrixOrder) throw qalt::NotYetComputableError(store.MatrixOrder);
      })) {
    PrintError(readFailure->message());
    return kExitFailure;
  }
  std::vector<Error> failures;
  if (options.check) {
    if (const std::optional<Error> failure = PrintDiagnosis(store)) failures.push_back(*failure);
  }
  for (const Error& failure : WriteOutputs(options, store)) failures.push_back(failure);
  for (const Error& failure : failures) PrintError(failure.message());
  return failures.empty() ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale of the environment, as the desktop application has it: it
  // supplies the decimal separator when none is asked for.
  std::setlocale(LC_ALL, "");
  qalt::cli::Options options;
  try {
    options = qalt::cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Error& e) {
    PrintError(e.message());
    std::fprintf(stderr, "%s\nTry 'qalt-report --help' for more information.\n",
                 qalt::cli::UsageLine().c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(qalt::cli::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(qalt::cli::VersionText().c_str(), stdout);
    return 0;
  }
  return Run(options);
}
