# Collectors of the quality check against R's own functions on the same data.
#
# Generates a result file with the columns that have numeric collectors, then
# times in one R session:
#   qc     perform_quality_check on the file (read, statistics, figures, reports)
#   read   data.table::fread(file, nThread = 1) (utils::read.delim without it)
#   stats  R computing what the collectors compute, on the columns already
#          in memory: mean, sd, nine quantiles, hist(breaks = 1000) and
#          boxplot.stats of every numeric column, and of the high-quality
#          subsets, the QQ-plot sort and lambda of the seven p-value series.
# Prints the ratios qc / read and qc / (read + stats).
#
# Usage: Rscript bench/collectors.R [LINES] [WORKDIR]   (talvenor on R_LIBS)
args <- commandArgs(TRUE)
lines <- if (length(args) >= 1) as.numeric(args[1]) else 2e6
work <- if (length(args) >= 2) args[2] else file.path(tempdir(), "collectors_bench")
dir.create(work, showWarnings = FALSE, recursive = TRUE)
suppressPackageStartupMessages(library(talvenor))

file <- file.path(work, sprintf("collectors_%d.txt", lines))
if (!file.exists(file)) {
  set.seed(1)
  effect <- rnorm(lines, 0, 0.05)
  stderr <- runif(lines, 0.01, 0.1)
  d <- data.frame(
    MARKER = sprintf("rs%d", seq_len(lines)),
    EFFECT = signif(effect, 5), STDERR = signif(stderr, 5),
    PVALUE = signif(2 * pnorm(-abs(effect / stderr)), 5),
    FREQLABEL = signif(runif(lines, 0.001, 0.999), 4),
    IMP_QUALITY = signif(runif(lines, 0, 1.1), 4),
    N = sample(900:1000, lines, replace = TRUE))
  utils::write.table(d, file, sep = "\t", quote = FALSE, row.names = FALSE)
  rm(d)
}
script <- file.path(work, "script.txt")
writeLines(c(paste0("PREFIX ", work, "/bench_"), paste("PROCESS", file)), script)
descriptor <- talvenor:::read_script(script)[[1]]
resources <- paste0(system.file("resources", package = "talvenor"), "/")

qc <- system.time(talvenor:::talvenor_call("perform_quality_check",
                                           talvenor:::descriptor_pointer(descriptor),
                                           resources))[["elapsed"]]

read <- system.time({
  d <- if (requireNamespace("data.table", quietly = TRUE)) {
    data.table::fread(file, nThread = 1, data.table = FALSE)
  } else {
    utils::read.delim(file)
  }
})[["elapsed"]]

figures <- function(x) {
  x <- x[!is.na(x)]
  list(mean(x), sd(x), quantile(x, c(0, .01, .05, .25, .5, .75, .95, .99, 1)),
       hist(x, breaks = 1000, plot = FALSE), boxplot.stats(x)$stats)
}
lambda <- function(p) {
  p <- sort(p[!is.na(p)])
  median(qchisq(p, 1, lower.tail = FALSE)) / qchisq(0.5, 1, lower.tail = FALSE)
}
stats <- system.time({
  maf <- ifelse(d$FREQLABEL > 0.5, 1 - d$FREQLABEL, d$FREQLABEL)
  hq <- maf > 0.01 & d$IMP_QUALITY > 0.3 & d$STDERR > 0
  for (column in c("EFFECT", "STDERR", "PVALUE", "FREQLABEL", "IMP_QUALITY", "N")) {
    figures(d[[column]])
    figures(d[[column]][hq])
  }
  p <- d$PVALUE
  in_range <- p > 0 & p <= 1
  for (keep in list(in_range, hq, maf > 0.05 & d$IMP_QUALITY > 0.6 & d$STDERR > 0,
                    in_range & maf > 0.01, in_range & maf > 0.05,
                    in_range & d$IMP_QUALITY > 0.3, in_range & d$IMP_QUALITY > 0.6)) {
    lambda(p[keep])
  }
  length(unique(d$MARKER)) < nrow(d)
})[["elapsed"]]

cat(sprintf("lines %d: qc %.2f s, read %.2f s, R statistics %.2f s\n", lines, qc, read, stats))
cat(sprintf("ratio qc / read = %.2f, qc / (read + statistics) = %.2f\n", qc / read,
            qc / (read + stats)))
