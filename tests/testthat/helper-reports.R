# Synthetic plot lists in the layout that the quality check returns, so the
# drawing can be tested without running a check.

fake_histogram <- function(values, title = "All data", xname = "P") {
  h <- graphics::hist(values, breaks = 50, plot = FALSE)
  structure(list(h$breaks, as.numeric(h$counts), h$density, h$density, h$mids, xname, TRUE,
                 title),
            names = c("breaks", "counts", "density", "intensities", "mids", "xname",
                      "equidist", ""),
            class = "histogram")
}

fake_boxplot <- function(values, title = "All data", name = "P", width = NaN) {
  b <- grDevices::boxplot.stats(values)
  list(list(stats = matrix(b$stats, nrow = 5), n = as.numeric(b$n), conf = numeric(0),
            out = b$out, group = rep(1, length(b$out)), names = name),
       as.numeric(stats::quantile(values, c(0, 0.25, 0.5, 0.75, 1))), width, title)
}

fake_qqplot <- function(groups) {
  out <- list()
  for (g in groups) {
    p <- sort(g$p)
    n <- length(p)
    out <- c(out, list(g$name, g$colour, g$lambda, as.integer(n), -log10(seq_len(n) / n),
                       -log10(p)))
  }
  out
}

fake_page <- function(name, title = "", histograms = NULL, boxplots = NULL, qqplots = NULL) {
  list(title, name, histograms, boxplots, qqplots)
}

# Width and height from the IHDR chunk of a PNG file; NULL when it is not one.
png_size <- function(path) {
  if (!file.exists(path)) return(NULL)
  bytes <- readBin(path, "raw", 24)
  signature <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a))
  if (length(bytes) < 24 || !identical(bytes[1:8], signature) ||
      rawToChar(bytes[13:16]) != "IHDR") return(NULL)
  be32 <- function(b) sum(as.numeric(b) * 256^(3:0))
  c(width = be32(bytes[17:20]), height = be32(bytes[21:24]))
}

resources_dir <- function() {
  paste0(system.file("resources", package = "talvenor"), .Platform$file.sep)
}

# Runs `code` inside a new empty directory (the combined pages are written to
# the working directory) and returns its value.
in_new_dir <- function(code) {
  dir <- tempfile("reports_")
  dir.create(dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  force(code)
}

read_text <- function(path) paste(readLines(path, warn = FALSE), collapse = "\n")

combined <- function(reports, boxplots = character(0), resources = resources_dir(),
                     separator = "/") {
  talvenor:::talvenor_call("print_combined_reports", reports, boxplots, resources, separator)
}
