# psych's fa.parallel in-process on the matrix bench_factors times (five
# groups of twenty variables, pairs within a group correlated 0.3), n = 1000,
# with SMC = TRUE: the same eigenvalues of the simulated matrices with squared
# multiple correlations on the diagonal (its default fits a minres factor
# analysis to each instead). Prints "CORES ITERATIONS SECONDS" lines, the
# fastest of a few runs, on one core and on all (mclapply's mc.cores).
#   Rscript factors_parallel.R ITERATIONS [RUNS]
suppressPackageStartupMessages(library(psych))

arguments <- commandArgs(trailingOnly = TRUE)
iterations <- as.integer(arguments[1])
runs <- if (length(arguments) > 1) as.integer(arguments[2]) else 3L
p <- 100
r <- diag(p)
for (i in 1:p) for (j in 1:p) if (i != j && (i %% 5) == (j %% 5)) r[i, j] <- 0.3
pdf(NULL)

once <- function() {
  start <- as.numeric(Sys.time())
  invisible(capture.output(suppressWarnings(suppressMessages(
    fa.parallel(r, n.obs = 1000, fa = "both", SMC = TRUE, n.iter = iterations, plot = FALSE)))))
  as.numeric(Sys.time()) - start
}

for (cores in unique(c(1L, parallel::detectCores()))) {
  options(mc.cores = cores)
  cat(cores, " ", iterations, " ", sprintf("%.6g", min(sapply(seq_len(runs), function(k) once()))), "\n", sep = "")
}
