"""Times qalt-report --method polychoric on ordinal data, whole process,
against R's psych (polychoric), polycor (hetcor) and lavaan (lavCor)
in-process, and prints the ratios from this one run and how far each peer's
matrix lies from qalt's. The data: psych's bfi (25 items, complete cases)
and 100 simulated items of 5 categories (two correlated factors, uneven
thresholds) over 10,000 cases.
    polychoric_speed.py --qalt QALT_REPORT --work FOLDER [--quick] [--peers psych,lavaan,...]

qalt-report's time is the median of its runs; a peer's the least of its
runs after a first that loads it."""

import argparse
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent


def write_bfi(path):
    subprocess.run(["Rscript", "-e", "library(psych); data(bfi); "
                    "write.csv(na.omit(bfi[, 1:25]), '%s', row.names = FALSE)" % path],
                   check=True, capture_output=True)


def write_simulated(path, items=100, cases=10000, seed=20240):
    rng = np.random.default_rng(seed)
    factors = rng.multivariate_normal([0, 0], [[1, 0.4], [0.4, 1]], size=cases)
    loadings = rng.uniform(0.3, 0.8, size=items)
    which = np.arange(items) % 2
    latent = factors[:, which] * loadings + rng.standard_normal((cases, items)) * np.sqrt(1 - loadings ** 2)
    data = np.empty((cases, items), dtype=int)
    for j in range(items):
        cuts = np.sort(rng.normal(0, 1, size=4)) + rng.normal(0, 0.3)
        data[:, j] = np.searchsorted(cuts, latent[:, j]) + 1
    header = ",".join("item%d" % (j + 1) for j in range(items))
    np.savetxt(path, data, fmt="%d", delimiter=",", header=header, comments="")


def qalt_matrix(document):
    doc = json.loads(document)
    p = doc["order"]
    r = np.eye(p)
    for pair in doc["polychoric_pairs"]:
        i, j = pair["row"] - 1, pair["column"] - 1
        r[i, j] = r[j, i] = pair["r"]
    return r


def time_qalt(qalt, data, runs):
    argv = [qalt, "--data", str(data), "--method", "polychoric", "--format", "json"]
    seconds, out = [], None
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), qalt_matrix(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qalt", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--peers", default="psych,polycor,lavaan")
    args = parser.parse_args()
    work = Path(args.work)
    sets = [("bfi 25 x 2436", work / "bfi.csv", write_bfi), ("simulated 100 x 10000", work / "sim.csv",
                                                             write_simulated)]
    print("polychoric: qalt-report --method polychoric --format json (whole process) against each peer")
    for label, path, write in sets:
        write(path)
        big = "100" in label
        qalt_seconds, ours = time_qalt(args.qalt, path, 1 if args.quick else 5)
        runs = "1" if args.quick or big else "3"
        peers = [p for p in args.peers.split(",") if p]
        out = subprocess.run(["Rscript", str(HERE / "polychoric_peers.R"), str(path), str(work / "peer"), runs]
                             + peers, capture_output=True, text=True)
        print("  %s: qalt-report %.3f s" % (label, qalt_seconds))
        for line in out.stdout.splitlines():
            peer, seconds = line.split()[0], float(line.split()[1])
            theirs = np.loadtxt(work / ("peer.%s.csv" % peer), delimiter=",")
            upper = np.triu_indices(ours.shape[0], 1)
            diff = np.abs(theirs - ours)[upper]
            print("    %-8s %8.3f s  %6.1fx qalt's time   |r - qalt| max %.2g, median %.2g"
                  % (peer, seconds, seconds / qalt_seconds, diff.max(), np.median(diff)))
        if out.returncode != 0:
            print("    peers failed: " + out.stderr.strip().splitlines()[-1], file=sys.stderr)


if __name__ == "__main__":
    main()
