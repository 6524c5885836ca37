// Reading and writing without the computation, on each matrix file named on
// the command line: the file loaded as qalt-report loads it, the table of its
// partial correlations formatted as the report formats it, and its JSON and
// CSV documents.
//   bench_io [--benchmark_...] FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "bench/file_benchmarks.h"
#include "core/error.h"
#include "matrix/input_file.h"
#include "output/csv_output.h"
#include "output/json_output.h"
#include "report/number_format.h"
#include "stats/sweep/sweep_record.h"

namespace {

struct FileCase {
  std::string path;
  qalt::SweepRecord record;
  std::vector<qalt::Extended> partials;  // in sweep order
};

std::vector<FileCase> LoadCases(const std::vector<std::string>& paths) {
  std::vector<FileCase> cases;
  for (const std::string& path : paths) {
    try {
      qalt::MatrixStore store;
      qalt::LoadInput(path, qalt::InputFormat::Guess, {}, store);
      FileCase c{path, qalt::RecordSweep(store), {}};
      for (const qalt::PairValue& pair : c.record.pairs) c.partials.push_back(pair.p);
      cases.push_back(std::move(c));
    } catch (const qalt::Error& error) {
      std::fprintf(stderr, "bench_io: %s: %s\n", path.c_str(), error.what());
    }
  }
  return cases;
}

void Read(benchmark::State& state, const FileCase& c) {
  for (auto _ : state) {
    qalt::MatrixStore store;
    qalt::LoadInput(c.path, qalt::InputFormat::Guess, {}, store);
    benchmark::DoNotOptimize(store.CorrMatrix.data());
  }
}

// The cells in rows as the report lays them out, in the row buffer the
// report writer uses, each row's text then copied out as the report's view
// takes it.
void Write(benchmark::State& state, const FileCase& c) {
  qalt::TableRowText row(c.record.order, ",");
  for (auto _ : state) {
    std::size_t next = 0;
    for (int i = 1; next < c.partials.size(); ++i) {
      row.Start(i + 1);
      for (int column = 0; column < i; ++column) row.AddCell(c.partials[next++]);
      std::string line(row.Text());
      benchmark::DoNotOptimize(line.data());
    }
  }
}

void Json(benchmark::State& state, const FileCase& c) {
  for (auto _ : state) benchmark::DoNotOptimize(qalt::output::JsonDocument(c.record));
}

void Csv(benchmark::State& state, const FileCase& c) {
  for (auto _ : state) benchmark::DoNotOptimize(qalt::output::CsvText(c.record));
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<FileCase> cases = LoadCases(qalt::bench::TakeFileArguments(argc, argv));
  qalt::bench::RegisterCases("read", cases, Read);
  qalt::bench::RegisterCases("write", cases, Write);
  qalt::bench::RegisterCases("json", cases, Json);
  qalt::bench::RegisterCases("csv", cases, Csv);
  return qalt::bench::RunBenchmarks(argc, argv);
}
