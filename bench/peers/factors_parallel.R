# psych's fa.parallel in-process on the matrix bench_factors times (five
# groups of twenty variables, pairs within a group correlated 0.3), n = 1000.
# Prints "SECONDS", the fastest of RUNS runs.
#   Rscript factors_parallel.R ITERATIONS SMC CORES [RUNS]
# SMC TRUE: the eigenvalues of each simulated matrix with squared multiple
# correlations on its diagonal, as qalt computes them; FALSE, psych's
# default: a minres factor analysis of each. CORES: mclapply's mc.cores, or
# "default" (psych's, mc.cores unset: two).
suppressPackageStartupMessages(library(psych))

arguments <- commandArgs(trailingOnly = TRUE)
iterations <- as.integer(arguments[1])
smc <- as.logical(arguments[2])
if (arguments[3] != "default") options(mc.cores = as.integer(arguments[3]))
runs <- if (length(arguments) > 3) as.integer(arguments[4]) else 3L
p <- 100
r <- diag(p)
for (i in 1:p) for (j in 1:p) if (i != j && (i %% 5) == (j %% 5)) r[i, j] <- 0.3
pdf(NULL)

once <- function() {
  start <- as.numeric(Sys.time())
  invisible(capture.output(suppressWarnings(suppressMessages(
    fa.parallel(r, n.obs = 1000, fa = "both", SMC = smc, n.iter = iterations, plot = FALSE)))))
  as.numeric(Sys.time()) - start
}

cat(sprintf("%.6g", min(sapply(seq_len(runs), function(k) once()))), "\n", sep = "")
