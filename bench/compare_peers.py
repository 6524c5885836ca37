"""Times qalt-report, its fast engine and the peers that are installed on the
same matrix files, and prints the times and their ratios from this one run.
scripts/bench builds what it needs and calls this:
    compare_peers.py --build BUILD --work FOLDER [--quick] [--blas-threads K]

Whole processes are timed by their median over repeated runs, in-process
work by its minimum over a loop. A process that takes longer than half a
second runs only a few times."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "peers"))

from matrices import (CONDITIONS, conditioned, items_and_total, well_conditioned,  # noqa: E402
                      write_matrix_file, write_table_file)

ORDERS = (64, 128, 256)
QALT_LARGEST_ORDER = 256  # the largest order of a matrix file
LARGEST_ORDER = 1024  # as a table for qalt-report and straight C, a matrix file for the other peers
WELL = "well"
KINDS = [(WELL, "well-conditioned", well_conditioned),
         ("singular", "rank N-1 (items+sum)", items_and_total)]
KINDS += [("cond%.0e" % c, "condition %.0e" % c, lambda n, c=c: conditioned(n, c)) for c in CONDITIONS]
LABELS = {kind: label for kind, label, _ in KINDS}
SLOW_SECONDS = 0.5
TABLE_SLOW_SECONDS = 2.0
RSS_LIMIT_MB = 32


@dataclass
class Repetitions:
    fast_runs: int       # runs of a process under SLOW_SECONDS
    slow_runs: int       # runs of a slower process
    benchmark_runs: int  # repetitions of an in-process benchmark


@dataclass
class ProcessTime:
    seconds: list = field(default_factory=list)
    peak_mb: float = 0.0
    failed: bool = False  # a nonzero exit status

    @property
    def median(self):
        return statistics.median(self.seconds)


def run_once(argv, env, timing):
    start = time.perf_counter()
    process = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    timing.seconds.append(time.perf_counter() - start)
    timing.failed = timing.failed or process.returncode != 0


def run_measuring_memory(argv, env, timing, work):
    """A run under GNU time, for the peak resident memory: a child of this
    process would report this one's, which it inherits at the fork."""
    report = work / "peak-rss"
    run_once(["/usr/bin/time", "-f", "%M", "-o", str(report)] + argv, env, timing)
    timing.peak_mb = max(timing.peak_mb, int(report.read_text().split()[-1]) / 1024.0)


def time_process(argv, repetitions, work, env=None, slow_seconds=SLOW_SECONDS):
    """The median of whole runs. The first run, under GNU time, gives the peak
    memory and counts only for a slow process (slow_seconds or more); a quick
    one then runs until it has enough runs and a fifth of a second in all."""
    timing = ProcessTime()
    run_measuring_memory(argv, env, timing, work)
    if timing.seconds[0] >= slow_seconds:
        for _ in range(repetitions.slow_runs - 1):
            run_once(argv, env, timing)
        return timing
    timing.seconds.clear()
    def wanted():
        runs = len(timing.seconds)
        return runs < repetitions.fast_runs or (sum(timing.seconds) < 0.2 and runs < 100)

    while wanted():
        run_once(argv, env, timing)
    return timing


def write_files(work):
    """{(kind, order): path} for every kind at every order, and the tables
    {(kind, order): path} of the well-conditioned matrix beyond the orders of
    matrix files."""
    files, tables = {}, {}
    for order in ORDERS + (LARGEST_ORDER,):
        for kind, _, build in KINDS:
            path = work / ("%s-%d.txt" % (kind, order))
            matrix = build(order)
            write_matrix_file(path, matrix)
            files[(kind, order)] = path
            if kind == WELL and order > QALT_LARGEST_ORDER:
                tables[(kind, order)] = work / ("%s-%d.csv" % (kind, order))
                write_table_file(tables[(kind, order)], matrix)
    return files, tables


def blas_environment(threads):
    env = dict(os.environ)
    env["OPENBLAS_NUM_THREADS"] = str(threads)
    return env


def peer_seconds(argv, env):
    """{path: seconds} from a peer that prints "PATH SECONDS" lines; lines
    starting with # are notes to show."""
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = {}
    for line in result.stdout.splitlines():
        if line.startswith("#"):
            print(line)
            continue
        path, _, value = line.rpartition(" ")
        if value != "failed":
            seconds[path] = float(value)
    return seconds


def psych_available():
    if not shutil.which("Rscript"):
        return False
    check = ["Rscript", "-e", 'quit(status = !requireNamespace("psych", quietly = TRUE))']
    return subprocess.run(check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def benchmark_minima(executable, paths, repetitions, env, work, only=None):
    """{path: (seconds, run)}: the fastest repetition of each file's
    benchmark, with Google Benchmark's record of it (its counters); `only`
    picks the benchmarks named "<only>/..." of an executable that has several."""
    if not paths:
        return {}
    out = work / (executable.name + ".json")
    argv = [str(executable), "--benchmark_repetitions=%d" % repetitions, "--benchmark_min_time=0.05",
            "--benchmark_out_format=json", "--benchmark_out=%s" % out] + [str(p) for p in paths]
    if only:
        argv.append("--benchmark_filter=^%s/" % only)
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    by_stem = {Path(p).stem: str(p) for p in paths}
    minima = {}
    for run in json.loads(out.read_text())["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        path = by_stem[run["run_name"].split("/")[1]]
        seconds = run["real_time"] / 1000.0  # reported in milliseconds
        if path not in minima or seconds < minima[path][0]:
            minima[path] = (seconds, run)
    return minima


class Results:
    def __init__(self):
        self.text, self.json, self.csv, self.straight_c = {}, {}, {}, {}
        self.psych, self.numpy, self.fast, self.lapack = {}, {}, {}, {}
        self.read, self.write = {}, {}


class Measurement:
    """One run's settings and files; each measure_ method fills its part of results."""

    def __init__(self, args, files, tables, work):
        self.repetitions = Repetitions(5, 1, 2) if args.quick else Repetitions(15, 2, 5)
        self.binaries = Path(args.build) / "bin"
        self.blas = blas_environment(args.blas_threads)
        self.files = files
        self.tables = tables
        self.ours = {key: path for key, path in files.items() if key[1] <= QALT_LARGEST_ORDER}
        self.work = work
        self.results = Results()

    def keyed(self, by_path):
        keys = {str(path): key for key, path in self.files.items()}
        return {keys[path]: value for path, value in by_path.items()}

    def measure_processes(self):
        report = str(self.binaries / "qalt-report")
        out = str(self.work / "out")
        for key, path in self.ours.items():
            self.results.text[key] = time_process([report, str(path), "-o", out], self.repetitions, self.work)
            if key[0] == WELL:
                for form, table in (("json", self.results.json), ("csv", self.results.csv)):
                    table[key] = time_process([report, "--format", form, str(path), "-o", out],
                                              self.repetitions, self.work)
        # The table and the C program's run of it take about half a second:
        # each gets the quick cases' count of runs, for a steady ratio.
        for key, path in self.tables.items():
            self.results.text[key] = time_process([report, str(path), "-o", out], self.repetitions, self.work,
                                                  slow_seconds=TABLE_SLOW_SECONDS)
        straight_c = self.binaries / "straight_c"
        if straight_c.exists():
            for key, path in self.files.items():
                slow = TABLE_SLOW_SECONDS if key in self.tables else SLOW_SECONDS
                path = self.tables.get(key, path)  # the file qalt-report reads
                self.results.straight_c[key] = time_process([str(straight_c), str(path), out],
                                                            self.repetitions, self.work, self.blas, slow)

    def measure_scripted_peers(self):
        if psych_available():
            psych = ["Rscript", str(HERE / "peers" / "psych_kmo.R")] + [str(p) for p in self.ours.values()]
            self.results.psych = self.keyed(peer_seconds(psych, self.blas))
        numpy = ["env", "-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE", sys.executable,
                 str(HERE / "peers" / "numpy_kmo.py")] + [str(p) for p in self.files.values()]
        self.results.numpy = self.keyed(peer_seconds(numpy, self.blas))

    def measure_in_process(self):
        """The fast engine (a matrix that was slow as a process gets fewer
        repetitions) and the LAPACK inverse."""
        slow = [path for key, path in self.ours.items() if self.results.text[key].median >= SLOW_SECONDS]
        quick = [path for path in self.ours.values() if path not in slow]
        engine = self.binaries / "bench_files"
        for paths, runs in ((quick, self.repetitions.benchmark_runs), (slow, self.repetitions.slow_runs)):
            self.results.fast.update(self.keyed(benchmark_minima(engine, paths, runs, None, self.work)))
        io = self.binaries / "bench_io"
        well = [path for key, path in self.ours.items() if key[0] == WELL]
        for only, table in (("read", self.results.read), ("write", self.results.write)):
            table.update(self.keyed(benchmark_minima(io, well, self.repetitions.benchmark_runs, None, self.work,
                                                     only)))
        lapack = self.binaries / "bench_lapack"
        if lapack.exists():
            minima = benchmark_minima(lapack, list(self.files.values()), self.repetitions.benchmark_runs,
                                      self.blas, self.work)
            self.results.lapack = self.keyed(minima)


def measure(args, files, tables, work):
    measurement = Measurement(args, files, tables, work)
    measurement.measure_processes()
    measurement.measure_scripted_peers()
    measurement.measure_in_process()
    return measurement.results


def milliseconds(value):
    if value is None:
        return "n/a"
    return "%.3g" % (value * 1000.0) if value * 1000.0 < 100 else "%.0f" % (value * 1000.0)


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return "n/a"
    return "%.2f" % (numerator / denominator)


def process_cell(timing):
    if timing is None:
        return "n/a"
    cell = milliseconds(timing.median) + ("!" if timing.failed else "")
    return cell + " (%d)" % len(timing.seconds)


def median_of(table, key):
    timing = table.get(key)
    return timing.median if timing else None


def minimum_of(table, key):
    value = table.get(key)
    return value[0] if isinstance(value, tuple) else value


COLUMNS = ["matrix", "N", "qalt-report", "json", "csv", "peak RSS MB", "straight C", "psych", "numpy",
           "fast engine", "LAPACK LU+inv", "by reference"]
WIDTHS = [20, 5, 12, 10, 10, 11, 11, 8, 8, 11, 13, 12]


def print_row(cells):
    print("  ".join(str(c).rjust(w) if k else str(c).ljust(w) for k, (c, w) in enumerate(zip(cells, WIDTHS))))


def pairs_by_reference(fast):
    if fast is None:
        return "n/a"
    counters = fast[1]
    return "all" if counters["wholesale"] else "%d" % counters["reference"]


def print_times(results):
    print("\nTimes in ms. Processes (qalt-report, json, csv, straight C): median of whole runs, the runs")
    print("in brackets, ! for a nonzero exit status. In-process (psych, numpy, fast engine, LAPACK): the")
    print("fastest of a loop. \"by reference\": the pairs the fast engine left to the reference method.")
    print("At N = %d qalt-report and straight C read the well-conditioned matrix as a table." % LARGEST_ORDER)
    print_row(COLUMNS)
    for order in ORDERS + (LARGEST_ORDER,):
        for kind, label, _ in KINDS:
            key = (kind, order)
            text = results.text.get(key)
            fast = results.fast.get(key)
            print_row([label, order, process_cell(text), process_cell(results.json.get(key)),
                       process_cell(results.csv.get(key)), "%.1f" % text.peak_mb if text else "n/a",
                       process_cell(results.straight_c.get(key)), milliseconds(results.psych.get(key)),
                       milliseconds(results.numpy.get(key)), milliseconds(minimum_of(results.fast, key)),
                       milliseconds(minimum_of(results.lapack, key)),
                       pairs_by_reference(fast)])


def print_ratios(results):
    print("\nRatios from this run (the targets are set for N = 256; at %d qalt-report and straight C read"
          % LARGEST_ORDER)
    print("the well-conditioned matrix as a comma-separated table with names):")
    for order in ORDERS:
        key = (WELL, order)
        text = median_of(results.text, key)
        fast = minimum_of(results.fast, key)
        print("N = %d, well-conditioned:" % order)
        lines = [
            ("qalt-report process / psych in-process", text, results.psych.get(key), "<= 0.33"),
            ("qalt-report / straight C", text, median_of(results.straight_c, key), "<= 1"),
            ("fast engine / numpy", fast, results.numpy.get(key), "<= 1"),
            ("fast engine / LAPACK LU+inverse", fast, minimum_of(results.lapack, key), "<= 3"),
            ("json / text", median_of(results.json, key), text, "<= 1.5"),
            ("csv / text", median_of(results.csv, key), text, "<= 1.5"),
        ]
        for name, numerator, denominator, target in lines:
            print("  %-40s = %5s   (target %s)" % (name, ratio(numerator, denominator), target))
        for name, table in (("reading the file, in-process", results.read),
                            ("formatting the table, in-process", results.write)):
            print("  %-40s = %5s ms (target well under 1 ms)" % (name, milliseconds(minimum_of(table, key))))
        for kind, label, _ in KINDS[1:]:
            hard = (kind, order)
            print("  %-40s = %5s process, %5s engine   (target <= 5)"
                  % ("%s / well-conditioned" % label, ratio(median_of(results.text, hard), text),
                     ratio(minimum_of(results.fast, hard), fast)))
        peaks = [results.text[(kind, order)].peak_mb for kind, _, _ in KINDS if (kind, order) in results.text]
        if peaks:
            peak = max(peaks)
            verdict = "under" if peak < RSS_LIMIT_MB else "NOT under"
            print("  %-40s = %5.1f MB (target < %d MB): %s"
                  % ("peak RSS of qalt-report, any matrix", peak, RSS_LIMIT_MB, verdict))
    key = (WELL, LARGEST_ORDER)
    print("N = %d, well-conditioned, as a table:" % LARGEST_ORDER)
    print("  %-40s = %5s   (target <= 1)"
          % ("qalt-report / straight C", ratio(median_of(results.text, key), median_of(results.straight_c, key))))


def print_machine(args):
    load = " ".join("%.1f" % v for v in os.getloadavg())
    print("%d cores (online), load average %s; OpenBLAS threads for the peers: %d" % (os.cpu_count(), load,
                                                                                     args.blas_threads))
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        if name in os.environ:
            print("%s=%s (unset for numpy only)" % (name, os.environ[name]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Release build folder")
    parser.add_argument("--work", required=True, help="an empty folder for the matrix files")
    parser.add_argument("--quick", action="store_true", help="fewer runs; a slow case once")
    parser.add_argument("--blas-threads", type=int, default=1, help="OPENBLAS_NUM_THREADS for the peers")
    args = parser.parse_args()
    start = time.perf_counter()
    print_machine(args)
    work = Path(args.work)
    files, tables = write_files(work)
    results = measure(args, files, tables, work)
    print_times(results)
    print_ratios(results)
    print("\nwhole run: %.0f s" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
