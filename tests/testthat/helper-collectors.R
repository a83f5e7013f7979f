# Generated result files whose figures are checked against R's own functions.

# Numbers are written with 12 significant digits; as.numeric() of the very
# text written gives the doubles the library reads.
coll_data <- function(n, seed = 2) {
  set.seed(seed)
  effect <- rnorm(n, 0, 0.05)
  stderr <- runif(n, 0.01, 0.1)
  d <- data.frame(
    MARKER = sprintf("rs%d", seq_len(n)),
    EFFECT = formatC(effect, digits = 12, format = "g"),
    STDERR = formatC(stderr, digits = 12, format = "g"),
    PVALUE = formatC(2 * pnorm(-abs(effect / stderr)), digits = 12, format = "g"),
    FREQLABEL = formatC(runif(n, 0.001, 0.999), digits = 12, format = "g"),
    IMP_QUALITY = formatC(runif(n, 0, 1.2), digits = 12, format = "g"),
    N = as.character(sample(900:1000, n, replace = TRUE)),
    stringsAsFactors = FALSE)
  for (column in c("EFFECT", "STDERR", "PVALUE", "FREQLABEL")) {
    d[[column]][runif(n) < 0.02] <- "NA"
  }
  d
}

coll_write <- function(d, path) {
  writeLines(c(paste(names(d), collapse = "\t"), do.call(paste, c(d, sep = "\t"))), path)
  invisible(path)
}

coll_run <- function(file, commands = character()) {
  dir <- dirname(file)
  script <- file.path(dir, "coll_script.txt")
  writeLines(c(commands, paste0("PREFIX ", dir, "/coll_"), paste("PROCESS", file)), script)
  descriptor <- talvenor:::read_script(script)[[1]]
  on.exit(talvenor:::release_descriptor(descriptor))
  talvenor:::talvenor_call("perform_quality_check", talvenor:::descriptor_pointer(descriptor),
                           paste0(system.file("resources", package = "talvenor"), "/"))
}

# The numbers of a column as the library stores them (missing values and
# values outside the plausible range left out).
coll_values <- function(d, column, lower = -Inf, upper = Inf) {
  x <- suppressWarnings(as.numeric(d[[column]]))
  x[!is.na(x) & x >= lower & x <= upper]
}

# All figures of the returned pages, by kind, named by xname or title.
coll_figures <- function(pages) {
  histograms <- list()
  boxplots <- list()
  qqplots <- list()
  for (page in pages) {
    for (h in page[[3]]) histograms[[paste(h$xname, h[[8]])]] <- h
    for (b in page[[4]]) boxplots[[paste(page[[1]], b[[4]])]] <- b
    for (q in page[[5]]) qqplots[[page[[1]]]] <- q
  }
  list(histograms = histograms, boxplots = boxplots, qqplots = qqplots)
}
