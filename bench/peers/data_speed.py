"""Times qalt-report reading raw data (--data, Pearson, complete cases)
against the reference a user would pick, pandas' read_csv and corr, and
against reading the file's bytes alone, on the same generated files in one
run, and prints the times and their ratios. scripts/bench calls this:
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


def write_data_file(path, cases, variables):
    """Cases of correlated variables (two common factors plus noise), five
    decimals, a header of names; the same bytes on every run."""
    rng = numpy.random.default_rng(SEED + variables)
    loadings = rng.uniform(0.2, 0.8, size=(2, variables))
    header = ",".join("v%d" % (k + 1) for k in range(variables)) + "\n"
    row_format = ",".join(["%.5f"] * variables)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(header)
        block = 50_000
        for start in range(0, cases, block):
            n = min(block, cases - start)
            values = rng.standard_normal((n, 2)) @ loadings + rng.standard_normal((n, variables))
            numpy.savetxt(out, values, fmt=row_format)


def pandas_seconds(path, runs):
    """The minimum over `runs` of read_csv + corr, and the matrix it gives."""
    import pandas

    best = float("inf")
    matrix = None
    for _ in range(runs):
        start = time.perf_counter()
        matrix = pandas.read_csv(path).corr()
        best = min(best, time.perf_counter() - start)
    return best, matrix.to_numpy()


def qalt_matrix(qalt, path, work):
    """The matrix qalt-report computed, from --write-matrix (full precision)."""
    import subprocess

    copy = work / "matrix-copy.txt"
    subprocess.run([qalt, "--data", str(path), "--write-matrix", str(copy), "-o", str(work / "report.txt")],
                   check=True)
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


if __name__ == "__main__":
    main()
