# Synthetic plot lists in the layout that the quality check returns, so the
# drawing can be tested without running a check.

rep_fake_histogram <- function(values, title = "All data", xname = "P") {
  h <- graphics::hist(values, breaks = 50, plot = FALSE)
  structure(list(h$breaks, as.numeric(h$counts), h$density, h$density, h$mids, xname, TRUE,
                 title),
            names = c("breaks", "counts", "density", "intensities", "mids", "xname",
                      "equidist", ""),
            class = "histogram")
}

rep_fake_boxplot <- function(values, title = "All data", name = "P", width = NaN) {
  b <- grDevices::boxplot.stats(values)
  list(list(stats = matrix(b$stats, nrow = 5), n = as.numeric(b$n), conf = numeric(0),
            out = b$out, group = rep(1, length(b$out)), names = name),
       as.numeric(stats::quantile(values, c(0, 0.25, 0.5, 0.75, 1))), width, title)
}

rep_fake_qqplot <- function(groups) {
  out <- list()
  for (g in groups) {
    p <- sort(g$p)
    n <- length(p)
    out <- c(out, list(g$name, g$colour, g$lambda, as.integer(n), -log10(seq_len(n) / n),
                       -log10(p)))
  }
  out
}

rep_fake_page <- function(name, title = "", histograms = NULL, boxplots = NULL, qqplots = NULL) {
  list(title, name, histograms, boxplots, qqplots)
}

# Width and height from the IHDR chunk of a PNG file; NULL when it is not one.
rep_png_size <- function(path) {
  if (!file.exists(path)) return(NULL)
  bytes <- readBin(path, "raw", 24)
  signature <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a))
  if (length(bytes) < 24 || !identical(bytes[1:8], signature) ||
      rawToChar(bytes[13:16]) != "IHDR") return(NULL)
  be32 <- function(b) sum(as.numeric(b) * 256^(3:0))
  c(width = be32(bytes[17:20]), height = be32(bytes[21:24]))
}

rep_resources_dir <- function() {
  paste0(system.file("resources", package = "talvenor"), .Platform$file.sep)
}

# Runs `code` inside a new empty directory (the combined pages are written to
# the working directory) and returns its value.
rep_in_new_dir <- function(code) {
  dir <- tempfile("reports_")
  dir.create(dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  force(code)
}

rep_read_text <- function(path) paste(readLines(path, warn = FALSE), collapse = "\n")

rep_combined <- function(reports, boxplots = character(0), resources = rep_resources_dir(),
                     separator = "/") {
  talvenor:::talvenor_call("print_combined_reports", reports, boxplots, resources, separator)
}

# A small generated cohort in the layout of the bundled example studies.
rep_write_study <- function(path, n = 1500, seed = 1, p_missing = FALSE) {
  set.seed(seed)
  # null effects at the normal quantiles, in random order, so that genomic
  # control finds lambda near 1 however few the markers
  z <- qnorm(ppoints(n))[rank(rnorm(n))]
  se <- runif(n, 0.01, 0.05)
  beta <- z * se
  p <- 2 * pnorm(-abs(beta / se))
  study <- data.frame(
    SNPID = paste0("rs", seq_len(n)), CHR = sample(1:22, n, TRUE),
    POS = sample.int(1e8, n), EA = sample(c("A", "C"), n, TRUE), NEA = sample(c("G", "T"), n, TRUE),
    STRAND = "+", BETA = signif(beta, 4), SE = signif(se, 4),
    P = if (p_missing) NA else signif(p, 4), EAF = round(runif(n, 0.01, 0.99), 3),
    N = sample(800:1200, n, TRUE), INFO = round(runif(n, 0.2, 1), 3))
  connection <- if (grepl("\\.gz$", path)) gzfile(path, "w") else file(path, "w")
  on.exit(close(connection))
  utils::write.table(study, connection, sep = "\t", quote = FALSE, row.names = FALSE)
  invisible(study)
}

rep_write_script <- function(path, processes, prefix = "qc_", extra = character(0)) {
  writeLines(c("SEPARATOR TAB", "MARKER SNPID", "CHR CHR", "POSITION POS", "ALLELE EA NEA",
               "STRAND STRAND", "EFFECT BETA", "STDERR SE", "PVALUE P", "FREQLABEL EAF",
               "N N", "IMP_QUALITY INFO", "MISSING NA", paste("PREFIX", prefix), extra,
               paste("PROCESS", processes)), path)
}

rep_expect_file <- function(path) expect_true(file.exists(path), info = path)
