"""The benchmark's matrices, written as matrix files (the order, then the rows;
CR LF; 17 significant digits) or as comma-separated tables with names, each
from a fixed seed."""

import numpy as np

# Condition numbers of the ill-conditioned family.
CONDITIONS = (1e6, 1e9, 1e12)


def _unit_diagonal(a):
    """a rescaled to a correlation matrix: exactly symmetric, ones on the diagonal."""
    d = 1.0 / np.sqrt(np.diag(a))
    r = a * np.outer(d, d)
    r = (r + r.T) / 2.0
    np.fill_diagonal(r, 1.0)
    return np.clip(r, -1.0, 1.0)


def _cases(order, seed):
    return np.random.default_rng(seed).standard_normal((4 * order, order))


def well_conditioned(order, seed=1):
    """The correlations of 4N normal cases of N independent variables."""
    return _unit_diagonal(np.corrcoef(_cases(order, seed), rowvar=False))


def items_and_total(order, seed=2):
    """N - 1 items and their sum: a correlation matrix of rank N - 1."""
    items = _cases(order - 1, seed)[: 4 * order]
    data = np.column_stack([items, items.sum(axis=1)])
    return _unit_diagonal(np.corrcoef(data, rowvar=False))


def conditioned(order, condition, seed=3):
    """A random orthogonal basis with eigenvalues from 1 down to 1/condition,
    evenly spaced in logarithm, rescaled to a unit diagonal."""
    rng = np.random.default_rng(seed)
    q, r = np.linalg.qr(rng.standard_normal((order, order)))
    q *= np.sign(np.diag(r))
    eigenvalues = np.logspace(0.0, -np.log10(condition), order)
    return _unit_diagonal((q * eigenvalues) @ q.T)


def write_matrix_file(path, matrix):
    lines = [str(matrix.shape[0])]
    lines += [" ".join("%.17g" % v for v in row) for row in matrix]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def write_table_file(path, matrix):
    """A table as pandas writes DataFrame.corr(): a header of names after an
    empty corner, each row led by its name; LF; 17 significant digits."""
    names = ["V%d" % (k + 1) for k in range(matrix.shape[0])]
    lines = [",".join([""] + names)]
    lines += [",".join([name] + ["%.17g" % v for v in row]) for name, row in zip(names, matrix)]
    with open(path, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode("ascii"))


def read_matrix_file(path):
    """The matrix of a file written by write_matrix_file."""
    values = np.array(open(path, "rb").read().split(), dtype=float)
    order = int(values[0])
    return values[1:].reshape(order, order)
