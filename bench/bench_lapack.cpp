// One double-precision LU factorisation and inverse (LAPACK's dgetrf and
// dgetri) of each matrix file named on the command line: the practical limit
// the fast engine is compared with by scripts/bench. The files are read with
// strtod, so orders beyond what qalt-report takes are timed too.
//   bench_lapack [--benchmark_...] FILE...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/file_benchmarks.h"
#include "bench/peers/matrix_text.h"

namespace {

struct FileCase {
  std::string path;
  int order = 0;
  std::vector<double> matrix;  // row-major
};

std::vector<FileCase> LoadCases(const std::vector<std::string>& paths) {
  std::vector<FileCase> cases;
  for (const std::string& path : paths) {
    FileCase c{path, 0, {}};
    double* values = read_matrix_text(path.c_str(), &c.order);
    if (!values) {
      std::fprintf(stderr, "bench_lapack: cannot read a matrix from %s\n", path.c_str());
      continue;
    }
    c.matrix.assign(values, values + static_cast<std::size_t>(c.order) * c.order);
    std::free(values);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Each iteration copies the matrix first (a memcpy, small beside the LU).
void LuInverse(benchmark::State& state, const FileCase& c) {
  std::vector<double> work(c.matrix.size());
  std::vector<lapack_int> pivots(c.order);
  for (auto _ : state) {
    std::memcpy(work.data(), c.matrix.data(), work.size() * sizeof(double));
    if (invert_by_lu(work.data(), c.order, pivots.data()) != 0) {
      state.SkipWithError("singular to working precision");
      break;
    }
    benchmark::DoNotOptimize(work.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<FileCase> cases = LoadCases(qalt::bench::TakeFileArguments(argc, argv));
  qalt::bench::RegisterCases("lapack", cases, LuInverse);
  return qalt::bench::RunBenchmarks(argc, argv);
}
