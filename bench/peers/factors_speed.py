"""Times parallel analysis (with MAP and the eigenvalues: the whole --factors
analysis) at p = 100, n = 1000 and 1000 simulated data sets against psych's
fa.parallel in-process on the same matrix, on one core and on all, and prints
the times and their ratios from this one run. psych runs fewer iterations
(its default, 20) and its time is scaled to 1000: its cost is linear in them.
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
PSYCH_ITERATIONS = 20
TARGET = 50


def qalt_seconds(build, work, quick):
    out = work / "bench_factors.json"
    argv = [str(Path(build) / "bin" / "bench_factors"), "--benchmark_repetitions=%d" % (1 if quick else 3),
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


def psych_seconds(quick):
    """{cores: seconds for ITERATIONS}, scaled from PSYCH_ITERATIONS."""
    if not shutil.which("Rscript"):
        return {}
    argv = ["Rscript", str(HERE / "factors_parallel.R"), str(PSYCH_ITERATIONS), "1" if quick else "3"]
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = {}
    for line in result.stdout.splitlines():
        cores, iterations, value = line.split()
        seconds[int(cores)] = float(value) * ITERATIONS / int(iterations)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    qalt = qalt_seconds(args.build, Path(args.work), args.quick)
    psych = psych_seconds(args.quick)
    cores = os.cpu_count()
    print("\nNumber of factors: parallel analysis (with MAP), p = 100, n = 1000, %d simulated data sets;"
          % ITERATIONS)
    print("psych's fa.parallel(SMC = TRUE) in-process at %d iterations, scaled to %d (%d cores here):"
          % (PSYCH_ITERATIONS, ITERATIONS, cores))
    rows = [("one core", qalt.get(1), psych.get(1)), ("all cores", qalt.get(0), psych.get(cores))]
    for label, ours, theirs in rows:
        ours_text = "%.3f s" % ours if ours is not None else "-"
        theirs_text = "%.1f s" % theirs if theirs is not None else "not installed"
        ratio = "%.0f" % (theirs / ours) if ours and theirs else "-"
        print("  %-10s qalt %9s   psych %12s   psych / qalt = %5s   (target >= %d)"
              % (label, ours_text, theirs_text, ratio, TARGET))


if __name__ == "__main__":
    main()
