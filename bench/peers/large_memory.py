"""The peak resident memory of qalt-report at 4096 variables, for each output
format, against the budget the manual states: twice the matrices of N^2
doubles that the format must hold. The table (a random correlation matrix of
condition number 1000, from a fixed seed, as pandas writes it) is written to
the work folder and removed afterwards. scripts/bench calls this:
    large_memory.py --qalt QALT_REPORT --work FOLDER"""

import argparse
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent))

from compare_peers import ProcessTime, run_measuring_memory  # noqa: E402
from matrices import conditioned, write_table_file  # noqa: E402

ORDER = 4096
CONDITION = 1e3
SEED = 7
# The N^2 doubles each format must hold (docs/manual.md): the matrix and its
# inverse; JSON and CSV also every pair's partial correlation and error bound
# (half a matrix each); JSON also the two anti-image matrices.
HELD_MATRICES = [("text", 2), ("csv", 3), ("json", 5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qalt", required=True, help="the qalt-report binary (a Release build)")
    parser.add_argument("--work", required=True, help="an empty folder for the table")
    args = parser.parse_args()
    work = Path(args.work)
    table = work / ("cond-%d.csv" % ORDER)
    write_table_file(table, conditioned(ORDER, CONDITION, seed=SEED))
    matrix_mb = ORDER * ORDER * 8 / 1e6
    print("\n%d variables (condition %.0e): peak resident memory of qalt-report --format F -o OUT TABLE"
          % (ORDER, CONDITION))
    print("%-8s %9s %12s %12s %10s %8s" % ("format", "seconds", "peak MB", "budget MB", "peak/N^2", "status"))
    for name, held in HELD_MATRICES:
        timing = ProcessTime()
        start = time.perf_counter()
        run_measuring_memory([args.qalt, "--format", name, "-o", str(work / ("out." + name)), str(table)],
                             None, timing, work)
        seconds = time.perf_counter() - start
        (work / ("out." + name)).unlink(missing_ok=True)
        peak_mb = timing.peak_mb * 1024 * 1024 / 1e6
        budget_mb = 2 * held * matrix_mb
        print("%-8s %9.2f %12.0f %12.0f %10.2f %8s" %
              (name, seconds, peak_mb, budget_mb, peak_mb / matrix_mb,
               "failed" if timing.failed else ("within" if peak_mb <= budget_mb else "OVER")))
    table.unlink()
    print("N^2 doubles: %.0f MB. The budget is twice the matrices the format must hold: text 2, CSV 3,"
          "\nJSON 5." % matrix_mb)


if __name__ == "__main__":
    main()
