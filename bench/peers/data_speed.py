"""Times qalt-report reading raw data (--data, Pearson, complete cases)
against the reference a user would pick, pandas' read_csv and corr, and
against reading the file's bytes alone, on the same generated files in one
run, and prints the times and their ratios; then each method and rule for
missing values (--pairwise, --method spearman) against pandas' corr with the
same method, which is pairwise by nature, and against qalt-report's own
Pearson listwise time on the same cases. scripts/bench calls this:
    data_speed.py --qalt QALT_REPORT --work FOLDER [--quick]

qalt-report and the plain read (cat) are timed as whole processes, by their
median; pandas in this process, by its minimum, so its interpreter's start
is not counted against it."""

import argparse
import sys
import time
from pathlib import Path

import numpy

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

from compare_peers import Repetitions, time_process  # noqa: E402

# (cases, variables): many cases, and many variables with fewer cases.
SHAPES = [(1_000_000, 10), (100_000, 100)]
SEED = 20240515
# The methods and rules for missing values, on one shape: (label, options,
# pandas' method, whether the file lacks values). The first row is the
# baseline the others are measured against.
RULES_SHAPE = (100_000, 200)
MISSING_SHARE = 0.02  # of the cells, at random
RULES = [("Pearson, listwise", [], "pearson", False),
         ("Pearson, pairwise, none missing", ["--pairwise"], "pearson", False),
         ("Pearson, pairwise", ["--pairwise"], "pearson", True),
         ("Spearman, listwise", ["--method", "spearman"], "spearman", False),
         ("Spearman, pairwise", ["--method", "spearman", "--pairwise"], "spearman", True)]
# A pandas run this slow is not repeated.
PANDAS_SLOW_SECONDS = 30


def write_data_file(path, cases, variables, missing=0.0):
    """Cases of correlated variables (two common factors plus noise), five
    decimals, a header of names, a share `missing` of the cells left empty;
    the same bytes on every run."""
    rng = numpy.random.default_rng(SEED + variables)
    loadings = rng.uniform(0.2, 0.8, size=(2, variables))
    header = ",".join("v%d" % (k + 1) for k in range(variables)) + "\n"
    row_format = ",".join(["%.5f"] * variables)
    gaps = numpy.random.default_rng(SEED)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(header)
        block = 50_000
        for start in range(0, cases, block):
            n = min(block, cases - start)
            values = rng.standard_normal((n, 2)) @ loadings + rng.standard_normal((n, variables))
            if missing == 0:
                numpy.savetxt(out, values, fmt=row_format)
                continue
            cells = numpy.char.mod("%.5f", values)
            cells[gaps.random(values.shape) < missing] = ""
            out.write("".join(",".join(row) + "\n" for row in cells))


def pandas_seconds(path, runs, method="pearson"):
    """The minimum over `runs` of read_csv + corr, and the matrix it gives;
    a slow run is not repeated."""
    import pandas

    best = float("inf")
    matrix = None
    for _ in range(runs):
        start = time.perf_counter()
        matrix = pandas.read_csv(path).corr(method=method)
        best = min(best, time.perf_counter() - start)
        if best >= PANDAS_SLOW_SECONDS:
            break
    return best, matrix.to_numpy()


def qalt_matrix(qalt, path, work, options=()):
    """The matrix qalt-report computed, from --write-matrix (full precision)."""
    import subprocess

    copy = work / "matrix-copy.txt"
    subprocess.run([qalt, "--data", str(path), *options, "--write-matrix", str(copy), "-o",
                    str(work / "report.txt")], check=True, stderr=subprocess.DEVNULL)
    lines = copy.read_text(encoding="ascii").split()
    order = int(lines[0])
    return numpy.array([float(v) for v in lines[1:1 + order * order]]).reshape(order, order)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qalt", required=True, help="the qalt-report binary (a Release build)")
    parser.add_argument("--work", required=True, help="an empty folder for the data files")
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    args = parser.parse_args()
    work = Path(args.work)
    repetitions = Repetitions(fast_runs=3, slow_runs=2 if args.quick else 5, benchmark_runs=0)
    pandas_runs = 2 if args.quick else 3

    print("\nRaw data: qalt-report --data FILE -o OUT against pandas read_csv(FILE).corr() and cat FILE")
    print("%-16s %8s %10s %10s %10s %11s %9s %9s %12s %10s" %
          ("cases x vars", "MB", "cat s", "qalt s", "pandas s", "qalt MB/s", "qalt/pd", "qalt/cat",
           "qalt RSS MB", "max |dr|"))
    for cases, variables in SHAPES:
        path = work / ("data-%dx%d.csv" % (cases, variables))
        write_data_file(path, cases, variables)
        megabytes = path.stat().st_size / 1e6
        report = work / "report.txt"
        cat = time_process(["cat", str(path)], repetitions, work)
        qalt = time_process([args.qalt, "--data", str(path), "-o", str(report)], repetitions, work)
        pandas, pandas_matrix = pandas_seconds(path, pandas_runs)
        difference = numpy.abs(qalt_matrix(args.qalt, path, work) - pandas_matrix).max()
        print("%-16s %8.1f %10.3f %10.3f %10.3f %11.0f %9.2f %9.2f %12.1f %10.1e" %
              ("%d x %d" % (cases, variables), megabytes, cat.median, qalt.median, pandas,
               megabytes / qalt.median, qalt.median / pandas, qalt.median / cat.median, qalt.peak_mb,
               difference))
        if qalt.failed:
            print("  qalt-report failed on %s" % path)
        path.unlink()
    print("qalt/pd below 1: qalt-report is faster. The file is in the page cache after it is written, so cat"
          "\nmeasures the speed of reading the bytes; max |dr| is the largest difference between the two"
          "\nmatrices.")
    time_rules(args.qalt, work, repetitions, pandas_runs)


def time_rules(qalt, work, repetitions, pandas_runs):
    """Each method and rule on the same cases, complete and with a share of
    the cells missing, against pandas' corr with that method."""
    cases, variables = RULES_SHAPE
    files = {False: work / "data-complete.csv", True: work / "data-missing.csv"}
    for missing, path in files.items():
        write_data_file(path, cases, variables, MISSING_SHARE if missing else 0.0)
    print("\nMissing values and ranks, %d x %d, %.0f%% of the cells missing where any are: qalt-report "
          "--data FILE OPTIONS -o OUT against pandas read_csv(FILE).corr(method)" %
          (cases, variables, 100 * MISSING_SHARE))
    print("%-32s %9s %10s %9s %13s %12s %10s" %
          ("method, rule", "qalt s", "pandas s", "qalt/pd", "qalt/listwise", "qalt RSS MB", "max |dr|"))
    baseline = None
    for label, options, method, missing in RULES:
        path = files[missing]
        qalt_time = time_process([qalt, "--data", str(path), *options, "-o", str(work / "report.txt")],
                                 repetitions, work)
        pandas, pandas_matrix = pandas_seconds(path, pandas_runs, method)
        difference = numpy.abs(qalt_matrix(qalt, path, work, options) - pandas_matrix).max()
        baseline = baseline or qalt_time.median
        print("%-32s %9.3f %10.3f %9.3f %13.2f %12.1f %10.1e" %
              (label, qalt_time.median, pandas, qalt_time.median / pandas, qalt_time.median / baseline,
               qalt_time.peak_mb, difference))
        if qalt_time.failed:
            print("  qalt-report failed on %s" % path)
    for path in files.values():
        path.unlink()
    print("qalt/listwise: the time over qalt-report's own Pearson listwise time on the complete cases"
          "\n(the first row). pandas' corr is pairwise whatever is missing; with nothing missing it is"
          "\nthe listwise result.")


if __name__ == "__main__":
    main()
