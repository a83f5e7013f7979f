# Generated result files and a runner for the quality check.

qc_columns <- c("MARKER", "CHR", "POSITION", "ALLELE1", "ALLELE2", "STRAND",
                "EFFECT", "STDERR", "PVALUE", "FREQLABEL", "HWE_PVAL", "CALLRATE",
                "N", "IMPUTED", "USED_FOR_IMP", "IMP_QUALITY")

# A data frame of n markers with every column of the quality check; numbers
# carry 6 significant digits so that the text written is the value R reads.
qc_gwas_data <- function(n, seed = 1, na_rate = 0.01) {
  set.seed(seed)
  effect <- rnorm(n, 0, 0.05)
  stderr <- runif(n, 0.01, 0.1)
  p <- signif(2 * pnorm(-abs(effect / stderr)), 6)
  d <- data.frame(
    MARKER = sprintf("rs%d", sample.int(10 * n, n)),
    CHR = sample(c(1:22, "X"), n, replace = TRUE),
    POSITION = sample.int(2e8, n),
    ALLELE1 = sample(c("A", "C", "G", "T"), n, replace = TRUE),
    ALLELE2 = sample(c("A", "C", "G", "T"), n, replace = TRUE),
    STRAND = sample(c("+", "-"), n, replace = TRUE, prob = c(0.9, 0.1)),
    EFFECT = signif(effect, 6),
    STDERR = signif(stderr, 6),
    PVALUE = p,
    FREQLABEL = signif(runif(n, 0.001, 0.999), 6),
    HWE_PVAL = signif(runif(n), 6),
    CALLRATE = signif(runif(n, 0.9, 1), 6),
    N = sample(900:1000, n, replace = TRUE),
    IMPUTED = sample(0:1, n, replace = TRUE),
    USED_FOR_IMP = sample(0:1, n, replace = TRUE),
    IMP_QUALITY = signif(runif(n, 0, 1.2), 6),
    stringsAsFactors = FALSE)
  for (column in c("EFFECT", "STDERR", "PVALUE", "FREQLABEL", "IMP_QUALITY", "CHR")) {
    d[[column]][runif(n) < na_rate] <- NA
  }
  d
}

qc_write_table <- function(d, path, sep = "\t") {
  utils::write.table(d, path, sep = sep, quote = FALSE, row.names = FALSE, na = "NA")
  invisible(path)
}

qc_write_lines <- function(lines, path, eol = "\n") {
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(paste0(paste(lines, collapse = eol), eol)), con)
  invisible(path)
}

qc_resource_path <- function() {
  paste0(system.file("resources", package = "talvenor"), "/")
}

# Runs the quality check of `file` with the script lines `commands` and
# returns the entry point's result, with the paths of the reports and the
# report lines.
qc_run <- function(file, commands = character(), abbreviation = NULL,
                   dir = dirname(file), prefix = "qc_") {
  script <- file.path(dir, "qc_script.txt")
  process <- paste("PROCESS", file, if (!is.null(abbreviation)) abbreviation)
  writeLines(c(commands, paste0("PREFIX ", dir, "/", prefix), process), script)
  descriptor <- read_script(script)[[1]]
  on.exit(release_descriptor(descriptor))
  result <- talvenor:::talvenor_call("perform_quality_check",
                                     talvenor:::descriptor_pointer(descriptor),
                                     qc_resource_path())
  stem <- if (!is.null(abbreviation)) abbreviation else
    sub("\\.(txt|csv|html|htm)$", "", basename(file), ignore.case = TRUE)
  txt <- file.path(dir, paste0(prefix, stem, ".txt"))
  csv <- file.path(dir, paste0(prefix, stem, ".csv"))
  list(result = result, txt = txt, csv = csv,
       lines = if (file.exists(txt)) readLines(txt) else character())
}

# The error text of a failing run, with the temporary directory and the
# source lines (which move with the code) masked.
qc_error <- function(file, commands = list()) {
  commands <- unlist(commands)
  message <- tryCatch({
    qc_run(file, commands)
    "no error"
  }, talvenor_error = function(e) library_text(e))
  message <- gsub(dirname(file), "<dir>", message, fixed = TRUE)
  gsub("Source line +: [0-9]+", "Source line  : <n>", message)
}

# The CSV report as a numeric matrix with row and column names ("" for NA).
qc_read_csv <- function(path) {
  lines <- strsplit(readLines(path), ";", fixed = TRUE)
  header <- lines[[1]][-1]
  values <- t(vapply(lines[-1], function(x) x[-1], character(length(header))))
  dimnames(values) <- list(vapply(lines[-1], `[`, "", 1), header)
  values
}

# The lines of subsection `title` of section 7, up to the next subsection or
# the end of the section.
qc_subsection <- function(lines, title) {
  start <- grep(paste0("^7\\.[0-9]+\\) ", title, "$"), lines)
  if (length(start) != 1) return(NULL)
  rest <- lines[(start + 1):length(lines)]
  end <- grep("^(7\\.[0-9]+\\)|# -)", rest)[1]
  rest[seq_len(end - 1)]
}

qc_statistic <- function(block, label) {
  line <- block[startsWith(block, paste0(" ", label))]
  as.numeric(sub(".*= ", "", line[1]))
}
