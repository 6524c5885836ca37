# psych in-process: KMO(R) plus partial.r(R) on each matrix file named, the
# minimum over a loop; prints one line per file, its path and the seconds.
# (On a singular matrix KMO's own solve() fails and prints to standard error.)
#   Rscript psych_kmo.R FILE...
suppressPackageStartupMessages(library(psych))

read_matrix_file <- function(path) {
  values <- scan(path, quiet = TRUE)
  order <- values[1]
  matrix(values[-1], nrow = order, ncol = order, byrow = TRUE)
}

once <- function(r) {
  start <- as.numeric(Sys.time())  # microseconds, where proc.time() has milliseconds
  suppressWarnings(suppressMessages({
    KMO(r)
    partial.r(r)
  }))
  as.numeric(Sys.time()) - start
}

# As many runs as fit in about half a second, at least 3 and at most 20.
fastest <- function(r) {
  first <- once(r)
  runs <- max(3, min(20, floor(0.5 / max(first, 1e-4))))
  min(first, sapply(seq_len(runs), function(k) once(r)))
}

for (path in commandArgs(trailingOnly = TRUE)) {
  cat(path, " ", sprintf("%.9g", fastest(read_matrix_file(path))), "\n", sep = "")
}
