# Fixtures of the annotation tests: generated regions and markers, scripts,
# and a brute-force answer to compare the library's bins with.

annotation_dir <- function(env = parent.frame()) {
  dir <- tempfile("annotation")
  dir.create(dir)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  dir
}

# Lines to a file; a ".gz" name is gzip-compressed.
annotation_write <- function(lines, path) {
  connection <- if (grepl("\\.gz$", path)) gzfile(path, "wb") else file(path, "wb")
  on.exit(close(connection))
  writeLines(lines, connection, sep = "\n")
  path
}

annotation_table <- function(x, sep = "\t") {
  c(paste(names(x), collapse = sep), do.call(paste, c(unname(as.list(x)), sep = sep)))
}

annotation_read <- function(path) {
  connection <- if (grepl("\\.gz$", path)) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(connection))
  readLines(connection)
}

# Writes a script around `settings` (script lines) processing `inputs`, runs
# annotate_gwas and returns the output file names.
annotation_run <- function(dir, settings, inputs, prefix = "annotated_") {
  script <- file.path(dir, "script.txt")
  writeLines(c(settings, paste0("PREFIX ", file.path(dir, prefix)),
               paste("PROCESS", inputs)), script)
  annotate_gwas(script, quiet = TRUE)$output
}

annotation_settings <- function(regions, extra = character()) {
  c("MARKER SNP", "CHR CHR", "POSITION POS", paste("REGIONS_FILE", regions),
    "REGION_NAME GENE", "REGION_CHR CHROM", "REGION_START START", "REGION_END END", extra)
}

# Regions with overlaps, identical bounds, and bounds placed exactly on the
# window edges of some markers; chromosome "4" has markers but no regions.
annotation_regions <- function(n = 400, seed = 5) {
  set.seed(seed)
  chromosomes <- sample(c("1", "2", "3", "chrX"), n, TRUE)
  start <- sample(0:2000000, n, TRUE)
  end <- start + sample(c(0:10, 1000:200000), n, TRUE)
  regions <- data.frame(GENE = sprintf("G%03d", seq_len(n)), CHROM = chromosomes,
                        START = start, END = end, stringsAsFactors = FALSE)
  twins <- regions[sample(n, 40), ]
  twins$GENE <- paste0(twins$GENE, "b")
  rbind(regions, twins)
}

annotation_markers <- function(regions, n = 3000, deviations = c(0, 100000, 250000),
                               seed = 9) {
  set.seed(seed)
  chromosome <- sample(c("1", "2", "3", "chrX", "4"), n, TRUE)
  position <- sample(0:2300000, n, TRUE)
  # Markers whose windows touch a region exactly at a bound.
  touch <- sample(n, 600)
  picked <- regions[sample(nrow(regions), length(touch), TRUE), ]
  d <- sample(deviations, length(touch), TRUE)
  at_end <- runif(length(touch)) < 0.5
  chromosome[touch] <- picked$CHROM
  position[touch] <- as.integer(ifelse(at_end, picked$END + d, pmax(picked$START - d, 0)))
  # and their neighbours one base away on either side
  beside <- sample(setdiff(seq_len(n), touch), length(touch))
  chromosome[beside] <- chromosome[touch]
  position[beside] <- pmax(position[touch] + sample(c(-1L, 1L), length(touch), TRUE), 0L)
  data.frame(SNP = sprintf("rs%d", seq_len(n)), CHR = chromosome, POS = position,
             P = format(runif(n), digits = 3), stringsAsFactors = FALSE)
}

# For each marker and deviation: the regions overlapping [p - d, p + d] and no
# smaller listed window, as sorted names joined by `joiner`, or "NA".
annotation_brute <- function(markers, regions, deviations, joiner = ",") {
  d_int <- trunc(deviations)
  out <- matrix("NA", nrow(markers), length(d_int))
  for (i in seq_len(nrow(markers))) {
    p <- markers$POS[i]
    on_chr <- regions[regions$CHROM == markers$CHR[i], , drop = FALSE]
    if (nrow(on_chr) == 0) next
    narrowest <- rep(NA_real_, nrow(on_chr))
    for (d in rev(unique(d_int))) {
      inside <- on_chr$END >= p - d & on_chr$START <= p + d
      narrowest[inside] <- d
    }
    for (j in seq_along(d_int)) {
      names <- sort(on_chr$GENE[!is.na(narrowest) & narrowest == d_int[j]])
      if (length(names) > 0) out[i, j] <- paste(names, collapse = joiner)
    }
  }
  out
}

# The library's bins with the names of each bin sorted, to compare as sets.
annotation_sorted_bins <- function(fields, joiner = ",") {
  apply(fields, c(1, 2), function(x) {
    if (x == "NA") x else paste(sort(strsplit(x, joiner, fixed = TRUE)[[1]]), collapse = joiner)
  })
}

annotation_fields <- function(lines, sep = "\t") {
  do.call(rbind, strsplit(lines, sep, fixed = TRUE))
}
