#!/usr/bin/env python3
"""Writes tests/stats/factors_reference.h: reference values for the number of
factors, from three independent sources.
  - mpmath at 40 digits: the eigenvalues and both MAP criteria for every m,
    the partial covariance formed directly as R - A_m A_m^T (at 40 digits the
    cancellation costs nothing), and the eigenvalues with squared multiple
    correlations on the diagonal;
  - R's psych (Rscript): VSS's map for every m and fa.parallel's observed
    eigenvalues with SMC = TRUE, on Harman's 24 psychological tests
    (datasets::Harman74.cor, n = 145);
  - numpy: a long parallel-analysis run (its own generator), the simulated
    eigenvalues' means and standard deviations, for the Monte Carlo check.
Needs python3-mpmath, python3-numpy and r-cran-psych (Debian).
   /usr/bin/python3 scripts/gen/factors_reference.py \
     | clang-format --assume-filename=tests/stats/factors_reference.h > tests/stats/factors_reference.h"""

import subprocess

import mpmath
import numpy

mpmath.mp.dps = 40

# (variables, cases, runs): few variables; as many as Harman's 24 tests;
# fewer cases than variables, where only the components exist.
SIMULATIONS = [("LongSimulation", 6, 40, 200000), ("Harman74Shape", 24, 145, 20000), ("FewCases", 6, 5, 200000)]


def harman():
    script = ('r <- Harman74.cor$cov; cat(nrow(r), "\\n"); cat(sprintf("%.17g", r), "\\n");'
              'suppressMessages(library(psych));'
              'v <- VSS(r, n = 23, n.obs = 145, plot = FALSE); cat(sprintf("%.17g", v$map), "\\n");'
              'set.seed(1); pdf(NULL); invisible(capture.output(f <- suppressWarnings(fa.parallel(r, n.obs = 145, fa = "both", SMC = TRUE, '
              'n.iter = 2, plot = FALSE)))); cat(sprintf("%.17g", f$fa.values), "\\n")')
    out = subprocess.run(["Rscript", "-e", script], check=True, stdout=subprocess.PIPE, text=True,
                         stderr=subprocess.DEVNULL).stdout.split("\n")
    p = int(out[0])
    values = [float(x) for x in out[1].split()]
    r = [[values[j * p + i] for j in range(p)] for i in range(p)]
    psych_map = [float(x) for x in out[2].split()]
    psych_fa = [float(x) for x in out[3].split()]
    return r, psych_map, psych_fa


def three_factors():
    """Twelve variables, three correlated factors of four variables each.
    Orthogonal factors would leave a block's variables no partial variance
    once only other blocks' components remain, and equal blocks would give
    equal eigenvalues, whose components MAP cannot tell apart."""
    loadings = [[0.8, 0.7, 0.6, 0.5], [0.75, 0.65, 0.55, 0.45], [0.7, 0.6, 0.5, 0.4]]
    a = [[mpmath.mpf(0)] * 3 for _ in range(12)]
    for f in range(3):
        for k, x in enumerate(loadings[f]):
            a[4 * f + k][f] = mpmath.mpf(str(x))
    correlations = {(0, 1): "0.3", (0, 2): "0.2", (1, 2): "0.1"}
    phi = [[mpmath.mpf(1) if f == g else mpmath.mpf(correlations[min(f, g), max(f, g)]) for g in range(3)]
           for f in range(3)]
    def common(i, j):
        return sum(a[i][f] * phi[f][g] * a[j][g] for f in range(3) for g in range(3))
    return [[1.0 if i == j else float(common(i, j)) for j in range(12)] for i in range(12)]


def nearly_singular():
    """Four items and their sum, its correlations shrunk by 1e-6: the smallest
    eigenvalue is about 1e-6, where R - A A^T in double loses the most."""
    items = [[1, 0.6, 0.5, 0.3], [0.6, 1, 0.4, 0.2], [0.5, 0.4, 1, 0.1], [0.3, 0.2, 0.1, 1]]
    total = sum(sum(row) for row in items)
    r = [row[:] + [sum(row) / total ** 0.5 * (1 - 1e-6)] for row in items]
    r.append([r[i][4] for i in range(4)] + [1.0])
    return r


def direct(r):
    p = len(r)
    R = mpmath.matrix([[mpmath.mpf(x) for x in row] for row in r])
    for i in range(p):
        for j in range(i):
            R[j, i] = R[i, j]
    e, q = mpmath.eigsy(R)
    order = sorted(range(p), key=lambda k: -e[k])
    values = [e[k] for k in order]
    vectors = [[q[i, k] for k in order] for i in range(p)]
    squared, fourth = [], []
    for m in range(p):
        c = R.copy()
        for k in range(m):
            for i in range(p):
                for j in range(p):
                    c[i, j] -= values[k] * vectors[i][k] * vectors[j][k]
        s2 = s4 = mpmath.mpf(0)
        for i in range(p):
            for j in range(p):
                if i != j:
                    x = c[i, j] ** 2 / (c[i, i] * c[j, j])
                    s2 += x
                    s4 += x * x
        squared.append(s2 / (p * (p - 1)))
        fourth.append(s4 / (p * (p - 1)))
    inverse = R ** -1
    reduced = R.copy()
    for i in range(p):
        reduced[i, i] = 1 - 1 / inverse[i, i]
    factors = sorted(mpmath.eigsy(reduced, eigvals_only=True), reverse=True)
    return values, squared, fourth, factors


def simulated(variables, cases, runs):
    generator = numpy.random.default_rng(20270104)
    comps, facts = [], []
    for _ in range(runs):
        x = generator.standard_normal((cases, variables))
        r = numpy.corrcoef(x, rowvar=False)
        comps.append(numpy.linalg.eigvalsh(r)[::-1])
        if cases > variables:
            r = r.copy()
            numpy.fill_diagonal(r, 1 - 1 / numpy.diag(numpy.linalg.inv(r)))
            facts.append(numpy.linalg.eigvalsh(r)[::-1])
    comps, facts = numpy.array(comps), numpy.array(facts)
    if not len(facts):
        return comps.mean(0), comps.std(0), [], []
    return comps.mean(0), comps.std(0), facts.mean(0), facts.std(0)


def numbers(values, indent="      "):
    text = ", ".join("%.17g" % float(v) for v in values)
    return "{" + text + "}"


def matrix(r):
    return "{" + ",\n       ".join(numbers(row) for row in r) + "}"


def reference(name, r):
    values, squared, fourth, factors = direct(r)
    return ("inline FactorsReference %s() {\n  return {%s,\n          %s,\n          %s,\n          %s,\n"
            "          %s};\n}\n" % (name, matrix(r), numbers(values), numbers(squared), numbers(fourth),
                                     numbers(factors)))


def main():
    r, psych_map, psych_fa = harman()
    print("#pragma once")
    print("// Written by scripts/gen/factors_reference.py: do not edit. Reference values")
    print("// for the number of factors: mpmath at 40 digits (the partial covariance formed")
    print("// directly as R - A A^T), R's psych %s, and a long numpy simulation." %
          subprocess.run(["Rscript", "-e", 'cat(format(packageVersion("psych")))'], check=True,
                         stdout=subprocess.PIPE, text=True).stdout)
    print()
    print('#include <vector>\n\n#include "core/types.h"\n\nnamespace qalt::testing {\n')
    print("struct FactorsReference {")
    print("  TReal2DArray r;")
    print("  std::vector<double> eigenvalues;  // descending")
    print("  std::vector<double> squared;      // MAP, m = 0 .. p - 1")
    print("  std::vector<double> fourth;")
    print("  std::vector<double> factors;      // eigenvalues with SMCs on the diagonal")
    print("};\n")
    print("// Harman's 24 psychological tests, R's datasets::Harman74.cor, n = 145.")
    print(reference("Harman74", r))
    print("// psych's VSS(r, n = 23, n.obs = 145)$map: m = 1 .. 23.")
    print("inline std::vector<double> Harman74PsychMap() {\n  return %s;\n}\n" % numbers(psych_map))
    print("// psych's fa.parallel(r, n.obs = 145, SMC = TRUE)$fa.values.")
    print("inline std::vector<double> Harman74PsychFactors() {\n  return %s;\n}\n" % numbers(psych_fa))
    print("// Three factors of four variables each, loadings 0.8 .. 0.5, 0.75 .. 0.45 and 0.7 .. 0.4,")
    print("// correlated 0.3, 0.2 and 0.1.")
    print(reference("ThreeFactors", three_factors()))
    print("// Four items and their sum, its correlations shrunk by 1e-6 (smallest eigenvalue about 1e-6).")
    print(reference("NearlySingular", nearly_singular()))
    print("// Parallel analysis: runs of numpy's generator (real data sets, correlated by")
    print("// numpy.corrcoef), the means and standard deviations of the simulated eigenvalues;")
    print("// no factors with fewer cases than variables.")
    print("struct SimulatedReference {\n  int variables;\n  int cases;\n  int runs;\n"
          "  std::vector<double> componentsMean, componentsSd, factorsMean, factorsSd;\n};\n")
    for name, variables, cases, runs in SIMULATIONS:
        cm, cs, fm, fs = simulated(variables, cases, runs)
        print("inline SimulatedReference %s() {\n  return {%d, %d, %d,\n          %s,\n          %s,\n"
              "          %s,\n          %s};\n}\n" % (name, variables, cases, runs, numbers(cm), numbers(cs),
                                                        numbers(fm), numbers(fs)))
    print("}  // namespace qalt::testing")


if __name__ == "__main__":
    main()
