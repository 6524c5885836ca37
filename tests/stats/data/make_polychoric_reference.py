#!/usr/bin/python3
"""Reference values for the polychoric tests, at 40 significant digits.

For each contingency table: the thresholds (normal quantiles of the
cumulative proportions of the given margins), the two-step maximum
likelihood correlation with those thresholds fixed (the root of the score,
whose terms are bivariate normal densities at the cells' corners and whose
cell probabilities are one-dimensional integrals), and its standard error
from the observed information. Run it to rewrite polychoric_reference.txt:

    /usr/bin/python3 make_polychoric_reference.py > polychoric_reference.txt
"""
import mpmath as mp

mp.mp.dps = 40

# name, rows, cols, counts (row-major), row margin counts, column margin
# counts (None: the table's own), continuity added to empty cells.
CASES = [
    ("tetrachoric", 2, 2, [40, 10, 20, 30], None, None, 0),
    ("tetrachoric_negative", 2, 2, [12, 33, 41, 9], None, None, 0),
    ("tetrachoric_rare", 2, 2, [950, 30, 12, 8], None, None, 0),
    ("three_by_three", 3, 3, [20, 10, 5, 8, 25, 12, 3, 9, 30], None, None, 0),
    ("five_by_four", 5, 4, [7, 3, 1, 0, 9, 12, 4, 1, 3, 10, 14, 5, 0, 4, 11, 9, 0, 1, 3, 8], None, None, 0),
    ("strong", 4, 4, [50, 6, 0, 0, 5, 60, 7, 0, 0, 8, 55, 4, 0, 0, 3, 52], None, None, 0),
    ("negative_four", 4, 4, [1, 3, 9, 20, 2, 8, 15, 6, 7, 14, 5, 2, 18, 6, 2, 1], None, None, 0),
    ("six_by_six_sparse", 6, 6,
     [3, 1, 0, 0, 0, 0,
      2, 6, 2, 1, 0, 0,
      0, 3, 9, 4, 1, 0,
      0, 1, 5, 14, 6, 1,
      0, 0, 1, 6, 19, 7,
      0, 0, 0, 1, 8, 30], None, None, 0),
    ("weak", 3, 5, [30, 28, 25, 27, 31, 29, 30, 26, 28, 33, 27, 31, 30, 29, 26], None, None, 0),
    ("continuity", 2, 2, [30, 0, 10, 20], None, None, 0.5),
    ("continuity_three", 3, 3, [20, 4, 0, 3, 15, 2, 0, 5, 25], None, None, 0.25),
    # Thresholds from more cases than the table's (pairwise missing values).
    ("pairwise_margins", 3, 3, [15, 6, 2, 5, 18, 7, 1, 6, 20], [30, 33, 37], [25, 36, 39], 0),
    # psych's bfi, C4 by E3 over the 2436 complete cases: the pair where
    # lavaan's lavCor lies farthest from qalt (3.8e-8).
    ("bfi_C4_E3", 6, 6,
     [39, 64, 71, 155, 214, 131, 34, 75, 111, 241, 183, 63, 18, 45, 82, 139, 94, 35,
      21, 39, 66, 133, 94, 31, 16, 29, 30, 56, 46, 23, 7, 4, 6, 10, 14, 17], None, None, 0),
]


def phi2(x, y, r):
    if mp.isinf(x) or mp.isinf(y):
        return mp.mpf(0)
    s = 1 - r * r
    return mp.exp(-(x * x - 2 * r * x * y + y * y) / (2 * s)) / (2 * mp.pi * mp.sqrt(s))


def cell(a1, a2, b1, b2, r):
    s = mp.sqrt(1 - r * r)

    def f(x):
        return mp.npdf(x) * (mp.ncdf((b2 - r * x) / s) - mp.ncdf((b1 - r * x) / s))

    lo = max(a1, mp.mpf(-40))
    hi = min(a2, mp.mpf(40))
    return mp.quad(f, [lo, (lo + hi) / 2, hi] if hi - lo > 4 else [lo, hi])


def thresholds(counts):
    total = sum(counts)
    out, below = [], 0
    for c in counts[:-1]:
        below += c
        out.append(mp.sqrt(2) * mp.erfinv(2 * mp.mpf(below) / total - 1))
    return out


def solve(rows, cols, w, a, b):
    a = [mp.ninf] + a + [mp.inf]
    b = [mp.ninf] + b + [mp.inf]

    def score(r):
        total = mp.mpf(0)
        for i in range(rows):
            for j in range(cols):
                n = w[i * cols + j]
                if n == 0:
                    continue
                d = (phi2(a[i + 1], b[j + 1], r) - phi2(a[i], b[j + 1], r) - phi2(a[i + 1], b[j], r) +
                     phi2(a[i], b[j], r))
                total += n * d / cell(a[i], a[i + 1], b[j], b[j + 1], r)
        return total

    # A bracket by bisection, then the secant method to full precision.
    lo, hi = mp.mpf(-0.999), mp.mpf(0.999)
    for _ in range(12):
        mid = (lo + hi) / 2
        if score(mid) > 0:
            lo = mid
        else:
            hi = mid
    r = mp.findroot(score, (lo, hi), solver="anderson", tol=mp.mpf(10) ** -36)
    slope = mp.diff(score, r)
    return r, 1 / mp.sqrt(-slope)


def margins(rows, cols, counts):
    return ([sum(counts[i * cols + j] for j in range(cols)) for i in range(rows)],
            [sum(counts[i * cols + j] for i in range(rows)) for j in range(cols)])


print("# name rows cols continuity | counts | row margins | col margins | "
      "row thresholds | col thresholds | r se (40 digits; make_polychoric_reference.py)")
for name, rows, cols, counts, rm, cm, c in CASES:
    own_r, own_c = margins(rows, cols, counts)
    rm = rm or own_r
    cm = cm or own_c
    a, b = thresholds(rm), thresholds(cm)
    w = [mp.mpf(n) if n else mp.mpf(c) for n in counts]
    r, se = solve(rows, cols, w, a, b)
    fmt = lambda xs: " ".join(mp.nstr(x, 40, min_fixed=1, max_fixed=0) for x in xs)
    print(name, rows, cols, c, "|", " ".join(map(str, counts)), "|", " ".join(map(str, rm)), "|",
          " ".join(map(str, cm)), "|", fmt(a), "|", fmt(b), "|", fmt([r, se]))
