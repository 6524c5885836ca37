"""numpy in-process: the partial correlations from the inverse, and the KMO,
on each matrix file named; the minimum over a loop. Prints one line per
file, its path and the seconds (or "failed"), after the BLAS numpy uses
when threadpoolctl can tell.
    python3 numpy_kmo.py FILE..."""

import sys
import time

import numpy as np

from matrices import read_matrix_file


def partials_and_kmo(r):
    x = np.linalg.inv(r)
    with np.errstate(invalid="ignore"):  # a singular matrix's inverse may have a negative diagonal
        d = 1.0 / np.sqrt(np.diag(x))
    p = -x * np.outer(d, d)
    off = ~np.eye(r.shape[0], dtype=bool)
    sum_r2 = np.square(r[off]).sum()
    return p, sum_r2 / (sum_r2 + np.square(p[off]).sum())


def once(r):
    start = time.perf_counter()
    partials_and_kmo(r)
    return time.perf_counter() - start


def fastest(r):
    """The minimum of as many runs as fit in about half a second (3 to 50)."""
    first = once(r)
    runs = max(3, min(50, int(0.5 / max(first, 1e-5))))
    return min([first] + [once(r) for _ in range(runs)])


def print_blas():
    try:
        from threadpoolctl import threadpool_info
    except ImportError:
        return
    for pool in threadpool_info():
        if pool.get("user_api") == "blas":
            print("# blas %s %s, %s threads" % (pool.get("internal_api"), pool.get("architecture", "?"),
                                                 pool.get("num_threads")))


def main(paths):
    print_blas()
    for path in paths:
        try:
            print(path, "%.9g" % fastest(read_matrix_file(path)))
        except np.linalg.LinAlgError:
            print(path, "failed")


if __name__ == "__main__":
    main(sys.argv[1:])
