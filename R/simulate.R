# Realistic GWAS result files for examples, tests and benchmarks: 16 columns,
# a few percent missing values, written in blocks so that millions of lines
# fit in little memory. A name ending in ".gz" gives a gzip file.
simulate_gwas <- function(n, file, seed = 1L, missing = 0.02, chromosomes = 1:22,
                          lambda = 1.05, separator = "\t", block = 500000L) {
  old_seed <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old_seed)) assign(".Random.seed", old_seed, globalenv()))
  set.seed(seed)
  connection <- if (grepl("\\.gz$", file)) gzfile(file, "wb") else file(file, "wb")
  on.exit(close(connection), add = TRUE)
  header <- c("SNPID", "CHR", "POS", "EA", "NEA", "STRAND", "BETA", "SE", "P", "EAF",
              "HWE_P", "CALLRATE", "N", "IMPUTED", "USED_FOR_IMP", "INFO")
  writeLines(paste(header, collapse = separator), connection, sep = "\n")
  bases <- c("A", "C", "G", "T")
  written <- 0L
  while (written < n) {
    m <- min(block, n - written)
    index <- written + seq_len(m)
    chr <- sort(sample(chromosomes, m, replace = TRUE))
    pos <- as.integer(stats::runif(m, 1, 2.4e8))
    ea <- sample(bases, m, replace = TRUE)
    nea <- bases[(match(ea, bases) + sample(1:3, m, replace = TRUE) - 1L) %% 4L + 1L]
    eaf <- stats::runif(m, 0.001, 0.999)
    size <- as.integer(stats::rnorm(m, 8000, 500))
    se <- 1 / sqrt(2 * eaf * (1 - eaf) * size)
    z <- stats::rnorm(m) * sqrt(lambda)
    beta <- z * se
    p <- 2 * stats::pnorm(-abs(z))
    imputed <- stats::runif(m) < 0.7
    info <- ifelse(imputed, stats::runif(m, 0.2, 1.05), 1)
    columns <- list(
      sprintf("rs%d", index), chr, pos, ea, nea, sample(c("+", "-"), m, TRUE, c(0.95, 0.05)),
      sprintf("%.5f", beta), sprintf("%.5f", se), sprintf("%.4e", p), sprintf("%.4f", eaf),
      sprintf("%.3e", stats::runif(m)), sprintf("%.3f", stats::runif(m, 0.9, 1)), size,
      as.integer(imputed), as.integer(!imputed & stats::runif(m) < 0.9), sprintf("%.3f", info))
    columns <- lapply(columns, function(values) {
      values <- as.character(values)
      values[stats::runif(m) < missing] <- "NA"
      values
    })
    columns[[1]] <- sprintf("rs%d", index)  # identifiers are never missing
    writeLines(do.call(paste, c(columns, sep = separator)), connection, sep = "\n")
    written <- written + m
  }
  invisible(file)
}
