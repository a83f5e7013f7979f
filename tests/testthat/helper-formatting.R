# Fixtures of the formatting tests: generated result files, scripts, and the
# formatted output read back as text.

# A fresh directory, removed when the calling test ends.
formatting_dir <- function(env = parent.frame()) {
  dir <- tempfile("formatting")
  dir.create(dir)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  dir
}

# A result file with inflated p-values (lambda > 1), missing values and
# frequencies and qualities on and around the default HQ_SNP thresholds.
formatting_data <- function(n = 3000, seed = 11) {
  set.seed(seed)
  z <- rnorm(n, sd = 1.08)
  p <- format(2 * pnorm(-abs(z)), digits = 6)
  freq <- format(runif(n, 0.001, 0.999), digits = 4)
  quality <- format(runif(n, 0.2, 1), digits = 3)
  special <- sample(n, 60)
  freq[special[1:10]] <- "0.995"     # minor allele frequency 0.005
  freq[special[11:15]] <- "0.99"     # exactly 1 - 0.01: not definitely above
  freq[special[16:20]] <- "0.01"
  quality[special[21:30]] <- "0.3"  # exactly the threshold
  quality[special[31:35]] <- "NA"
  p[special[36:40]] <- "NA"
  p[special[41:43]] <- ""
  freq[special[44:46]] <- "x0.2"
  data.frame(SNP = sprintf("rs%d", seq_len(n)), CHR = sample(1:22, n, TRUE),
             POS = sample(1e6, n), A1 = "A", A2 = "G", BETA = format(rnorm(n, 0, 0.1)),
             SE = format(runif(n, 0.01, 0.2), digits = 5), P = p, FREQ = freq,
             N = as.character(sample(800:1200, n, TRUE)), IMPQ = quality,
             stringsAsFactors = FALSE)
}

# Writes a data frame (or raw lines) as a tab-separated file; ".gz" names are
# gzip-compressed.
write_gwas <- function(x, path) {
  lines <- if (is.data.frame(x)) {
    c(paste(names(x), collapse = "\t"), do.call(paste, c(unname(as.list(x)), sep = "\t")))
  } else x
  con <- if (grepl("\\.gz$", path)) gzfile(path, "wb") else file(path, "wb")
  writeLines(lines, con)
  close(con)
  path
}

# The script commands naming the columns of formatting_data().
formatting_columns <- c("MARKER SNP", "CHR CHR", "POSITION POS", "ALLELE A1 A2",
                        "EFFECT BETA", "STDERR SE", "PVALUE P", "FREQLABEL FREQ", "N N",
                        "IMP_QUALITY IMPQ")

# Writes a script that formats `file` with `commands`, runs format_gwas and
# returns the result row, the output text and the output path.
run_formatting <- function(file, commands, dir = dirname(file), prefix = "out_") {
  script <- tempfile("script", tmpdir = dir, fileext = ".txt")
  writeLines(c(commands, paste0("PREFIX ", file.path(dir, prefix)),
               paste("PROCESS", file)), script)
  result <- format_gwas(script, quiet = TRUE)
  output <- file.path(dir, paste0(prefix, basename(file)))
  list(result = result, output = output, lines = read_output_lines(output))
}

read_output_lines <- function(path) {
  con <- if (grepl("\\.gz$", path)) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(con))
  readLines(con)
}

# Output lines split into a character matrix with the header as column names.
output_table <- function(lines) {
  fields <- strsplit(lines, "\t", fixed = TRUE)
  width <- length(fields[[1]])
  body <- fields[-1]
  m <- matrix(unlist(lapply(body, function(f) c(f, rep("", width - length(f))))),
              ncol = width, byrow = TRUE)
  colnames(m) <- fields[[1]]
  m
}

# The lines R keeps under the HQ_SNP filter: frequency and quality parse and
# are definitely above the thresholds (relative margin 1e-8 of the larger).
definitely_above <- function(a, b) {
  e <- floor(log2(pmax(abs(a), abs(b)))) + 1
  !is.na(a) & (a - b) > 1e-8 * 2^e
}
hq_filter <- function(freq, quality, t1 = 0.01, t2 = 0.3) {
  f <- suppressWarnings(as.numeric(freq))
  q <- suppressWarnings(as.numeric(quality))
  maf <- ifelse(f > 0.5, 1 - f, f)
  definitely_above(maf, t1) & definitely_above(q, t2)
}

formatting_error <- function(expr) {
  tryCatch({
    expr
    NULL
  }, talvenor_error = function(e) library_text(e))
}
