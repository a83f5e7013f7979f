# Fixtures and plain-R references for the selection and sampling tests.

# a is definitely less than b: the gap beats 1e-8 * 2^e, e the frexp
# exponent of the larger magnitude.
sel_definitely_less <- function(a, b) {
  if (is.na(a) || is.na(b)) return(FALSE)
  m <- max(abs(a), abs(b))
  e <- if (m == 0) 0 else floor(log2(m)) + 1
  (b - a) > 1e-8 * 2^e
}

sel_write_lines <- function(lines, path) {
  if (grepl("\\.gz$", path)) {
    con <- gzfile(path, "wb")
  } else {
    con <- file(path, "wb")
  }
  writeLines(lines, con, sep = "\n")
  close(con)
  path
}

sel_script <- function(dir, lines) {
  path <- file.path(dir, "script.txt")
  writeLines(lines, path)
  path
}

sel_read_output <- function(path) {
  con <- if (grepl("\\.gz$", path)) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(con))
  readLines(con)
}

sel_is_gzip <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  identical(readBin(con, "raw", 2), as.raw(c(0x1f, 0x8b)))
}

# The greedy rule, literally: walk the remaining markers in name order (byte
# order), the first is best unless a later one is definitely less; keep it
# and drop its LD partners.
sel_reference_prune <- function(markers, p, pairs) {
  by_name <- order(markers, method = "radix")
  markers <- markers[by_name]
  p <- p[by_name]
  a <- match(pairs$a, markers)
  b <- match(pairs$b, markers)
  partners <- split(c(b, a), factor(c(a, b), levels = seq_along(markers)))
  # 1e-8 * 2^e of each p-value, e its frexp exponent; the larger magnitude's
  # is the one that counts.
  tolerance <- ifelse(p == 0, 1e-8, 1e-8 * 2^(floor(log2(abs(p))) + 1))
  alive <- rep(TRUE, length(markers))
  kept <- integer()
  while (any(alive)) {
    remaining <- which(alive)
    best <- remaining[1]
    for (m in remaining[-1]) {
      t <- if (abs(p[m]) > abs(p[best])) tolerance[m] else tolerance[best]
      if (p[best] - p[m] > t) best <- m
    }
    kept <- c(kept, best)
    alive[c(best, partners[[best]])] <- FALSE
  }
  markers[kept]
}

# A chromosome of n markers whose p-values hold exact ties and near-ties
# (within and just outside the tolerance), and LD pairs around the threshold.
sel_generate_chromosome <- function(chr, n, pair_count, threshold = 0.3) {
  names <- unique(paste0(sample(c("rs", "Rs", "snp_", "X"), n * 2, replace = TRUE),
                         sample.int(n * 50, n * 2)))[seq_len(n)]
  p <- signif(runif(n)^3, sample(c(1, 2, 8), n, replace = TRUE))
  near <- sample.int(n, n %/% 4)
  twins <- sample(setdiff(seq_len(n), near), length(near), replace = TRUE)
  p[near] <- p[twins] * sample(c(1, 1 + 3e-9, 1 - 3e-9, 1 + 7e-9, 1 + 1.4e-8, 1 + 5e-8),
                               length(near), replace = TRUE)
  a <- sample(names, pair_count, replace = TRUE)
  b <- sample(c(names, paste0("absent", 1:20)), pair_count, replace = TRUE)
  ld <- sample(c(runif(pair_count, 0, 0.6), threshold, threshold - 1e-10, threshold - 1e-6,
                 NaN), pair_count, replace = TRUE)
  # Near-ties matter when the two are in LD: only one of them stays.
  if (pair_count > 0) {
    a <- c(a, names[near])
    b <- c(b, names[twins])
    ld <- c(ld, rep(0.9, length(near)))
  }
  list(chr = chr, markers = names, p = p,
       pairs = data.frame(a = a, b = b, ld = ld, stringsAsFactors = FALSE))
}

sel_number <- function(x) ifelse(is.nan(x), "NaN", sprintf("%.17g", x))
