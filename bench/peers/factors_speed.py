"""Times parallel analysis (with MAP and the eigenvalues: the whole --factors
analysis) at p = 100, n = 1000 and 1000 simulated data sets against psych's
fa.parallel in-process on the same matrix, and prints the times and their
ratios from this one run:
  - psych as it comes (SMC = FALSE, a minres factor analysis of each
    simulated matrix; mclapply on its default two cores) at its default 20
    iterations, the time scaled to 1000;
  - psych computing what qalt computes (SMC = TRUE) at 1000 iterations, on
    all cores and on one (with --quick at 100, scaled).
qalt is timed on all cores and on one, the fastest of its repetitions. The
target, 50 times psych's time, is for qalt on all cores.
scripts/bench calls this:
    factors_speed.py --build BUILD --work FOLDER [--quick]"""

import argparse
import json
import os
import shutil
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
ITERATIONS = 1000
DEFAULT_ITERATIONS = 20  # psych's own default
QUICK_ITERATIONS = 100
TARGET = 50


def qalt_seconds(build, work, quick):
    """{threads: seconds}, 0 for all cores."""
    out = work / "bench_factors.json"
    argv = [str(Path(build) / "bin" / "bench_factors"), "--benchmark_repetitions=%d" % (1 if quick else 5),
            "--benchmark_out_format=json", "--benchmark_out=%s" % out]
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    seconds = {}
    for run in json.loads(out.read_text())["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        threads = int(run["name"].split("threads:")[1].split("/")[0])
        value = run["real_time"] / 1000.0  # milliseconds
        seconds[threads] = min(seconds.get(threads, value), value)
    return seconds


def psych_seconds(iterations, smc, cores, runs):
    """Seconds for ITERATIONS, scaled from `iterations`; None without psych."""
    argv = ["Rscript", str(HERE / "factors_parallel.R"), str(iterations), "TRUE" if smc else "FALSE", str(cores),
            str(runs)]
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        return None
    return float(result.stdout.split()[0]) * ITERATIONS / iterations


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    cores = os.cpu_count()
    qalt = qalt_seconds(args.build, Path(args.work), args.quick)
    psych = shutil.which("Rscript") is not None
    runs = 1 if args.quick else 3
    same = QUICK_ITERATIONS if args.quick else ITERATIONS
    rows = [
        ("psych as it comes, %d iterations scaled; qalt on all cores" % DEFAULT_ITERATIONS, qalt.get(0),
         psych_seconds(DEFAULT_ITERATIONS, False, "default", runs) if psych else None, "(target >= %d)" % TARGET),
        ("psych SMC = TRUE, %d iterations%s, all cores; qalt too" % (same, " scaled" if args.quick else ""),
         qalt.get(0), psych_seconds(same, True, cores, runs) if psych else None, "(target >= %d)" % TARGET),
        ("psych SMC = TRUE, %d iterations%s, one core; qalt too" % (same, " scaled" if args.quick else ""),
         qalt.get(1), psych_seconds(same, True, 1, 1) if psych else None, "(for comparison)"),
    ]
    print("\nNumber of factors: parallel analysis (with MAP), p = 100, n = 1000, %d simulated data sets, %d cores;"
          % (ITERATIONS, cores))
    print("qalt: all cores %s, one core %s. psych's fa.parallel in-process:" %
          tuple("%.3f s" % qalt[k] if k in qalt else "-" for k in (0, 1)))
    for label, ours, theirs, target in rows:
        if theirs is None:
            print("  %-62s   not installed" % label)
            continue
        ratio = "%.0f" % (theirs / ours) if ours else "-"
        print("  %-62s %8.1f s   psych / qalt = %5s   %s" % (label, theirs, ratio, target))


if __name__ == "__main__":
    main()
