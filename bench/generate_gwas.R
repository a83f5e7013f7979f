# Usage: Rscript bench/generate_gwas.R N FILE [SEED]
# Writes a realistic 16-column GWAS result file (gzip when FILE ends in .gz)
# with the installed package's simulator.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: generate_gwas.R N FILE [SEED]")
seed <- if (length(args) >= 3) as.integer(args[[3]]) else 1L
talvenor:::simulate_gwas(as.numeric(args[[1]]), args[[2]], seed = seed)
