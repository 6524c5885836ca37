# The polychoric matrix of a data file by each peer, timed in-process:
#   Rscript polychoric_peers.R DATA.csv OUT_PREFIX RUNS PEER...
# PEER is psych (polychoric), polycor (hetcor, two-step) or lavaan (lavCor).
# Writes OUT_PREFIX.PEER.csv (17 significant digits) and prints one line per
# peer: "PEER SECONDS", the least over RUNS runs after a first one that
# loads what the peer needs. No continuity correction anywhere.
args <- commandArgs(trailingOnly = TRUE)
data <- read.csv(args[1], check.names = FALSE)
prefix <- args[2]
runs <- as.integer(args[3])
peers <- args[-(1:3)]

estimate <- list(
  psych = function(x) {
    suppressMessages(psych::polychoric(x, correct = 0, smooth = FALSE)$rho)
  },
  polycor = function(x) {
    ordered <- as.data.frame(lapply(x, ordered))
    polycor::hetcor(ordered, ML = FALSE, std.err = FALSE)$correlations
  },
  lavaan = function(x) {
    lavaan::lavCor(x, ordered = names(x), zero.add = c(0, 0), output = "cor")
  }
)

for (peer in peers) {
  library(peer, character.only = TRUE)
  r <- estimate[[peer]](data)
  seconds <- Inf
  for (k in seq_len(runs)) {
    start <- proc.time()[["elapsed"]]
    r <- estimate[[peer]](data)
    seconds <- min(seconds, proc.time()[["elapsed"]] - start)
  }
  write.table(format(unclass(as.matrix(r)), digits = 17), paste0(prefix, ".", peer, ".csv"),
              sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
  cat(peer, seconds, "\n")
}
