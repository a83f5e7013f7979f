# Both harmonizations give the same bytes (output, log, console summary) and
# the same failure for every thread count. The result files are long enough
# for several blocks of lines, with long lines among them, so that lines end
# on both sides of the reader's and the blocks' boundaries.

threads_panel <- function(dir, n) {
  set.seed(17)
  bases <- c("A", "C", "G", "T")
  ref <- sample(bases, n, replace = TRUE)
  alt <- bases[(match(ref, bases) %% 4) + 1]
  indel <- seq_len(n) %% 11 == 0
  ref[indel] <- paste0(ref[indel], "AT")
  chrom <- rep(1:3, length.out = n)[order(rep(1:3, length.out = n))]
  pos <- ave(seq_len(n), chrom, FUN = seq_along) * 10
  records <- sprintf("%d\t%d\trs%d\t%s\t%s\t.\tPASS\t.", chrom, pos, seq_len(n), ref, alt)
  path <- file.path(dir, "panel.vcf")
  writeLines(c(harm_vcf_header, records), path)
  list(path = path, chrom = chrom, pos = pos, ref = ref, alt = alt)
}

# Rows that match, are swapped, miss the panel, have another strand or a
# long identifier; every 997th line carries a long text column.
threads_rows <- function(panel, by_position, prefix = "") {
  n <- length(panel$pos)
  chrom <- paste0(prefix, panel$chrom)
  k <- seq_len(n)
  a1 <- ifelse(k %% 3 == 0, panel$alt, panel$ref)
  a2 <- ifelse(k %% 3 == 0, panel$ref, panel$alt)
  pos <- ifelse(k %% 7 == 0, panel$pos + 3, panel$pos)
  note <- ifelse(k %% 997 == 0, strrep("x", 70000), "n")
  if (by_position) {
    sprintf("m%d\t%s\t%d\t%s\t%s\t%s", k, chrom, pos, a1, a2, note)
  } else {
    id <- ifelse(k %% 5 == 0, sprintf("%d:%d", panel$chrom, pos), sprintf("rs%d", k))
    sprintf("%s\t%s\t%s\t%s\t%s", id, chrom, a1, a2, note)
  }
}

# Everything a run leaves: the output and log bytes, the console text, or
# the failure's text.
threads_run <- function(run, output, threads) {
  unlink(c(output, paste0(output, ".log")))
  printed <- NULL
  failure <- tryCatch({
    printed <- utils::capture.output(run(threads))
    NULL
  }, error = conditionMessage)
  read <- function(path) if (file.exists(path)) readBin(path, "raw", file.size(path)) else NULL
  list(output = read(output), log = read(paste0(output, ".log")), printed = printed,
       failure = failure)
}

test_that("both harmonizations write the same bytes for 1, 2, 3 and 8 threads", {
  dir <- harm_dir()
  on.exit(unlink(dir, recursive = TRUE))
  panel <- threads_panel(dir, 30000)
  cases <- list(
    list(name = "by position, LF", by_position = TRUE),
    list(name = "by position, CR-LF, no last terminator", by_position = TRUE,
         terminator = "\r\n", last_newline = FALSE),
    list(name = "by position, gzip input", by_position = TRUE, gzip = TRUE),
    list(name = "by position, chr1 for the panel's 1", by_position = TRUE, prefix = "chr"),
    list(name = "by identifier, LF", by_position = FALSE),
    list(name = "by identifier, VCF alleles, CR-LF", by_position = FALSE, terminator = "\r\n",
         vcf_alleles = TRUE))
  for (case in cases) {
    header <- if (case$by_position) "SNP\tCHR\tPOS\tA1\tA2\tNOTE" else "SNP\tCHR\tA1\tA2\tNOTE"
    input <- threads_write(file.path(dir, if (isTRUE(case$gzip)) "in.txt.gz" else "in.txt"),
                           c(header, threads_rows(panel, case$by_position,
                                                  if (is.null(case$prefix)) "" else case$prefix)),
                           terminator = if (is.null(case$terminator)) "\n" else case$terminator,
                           last_newline = !identical(case$last_newline, FALSE),
                           gzip = isTRUE(case$gzip))
    output <- file.path(dir, "out.txt")
    run <- if (case$by_position) {
      function(threads) harmonize_gwas_by_position(input, output, panel$path, "SNP", "CHR", "POS",
                                                   c("A1", "A2"), flip = TRUE, threads = threads, quiet = TRUE)
    } else {
      function(threads) harmonize_gwas(input, output, panel$path, "CHR", "SNP", c("A1", "A2"),
                                       vcf_alleles = isTRUE(case$vcf_alleles), threads = threads, quiet = TRUE)
    }
    serial <- threads_run(run, output, 1)
    expect_null(serial$failure, label = case$name)
    expect_gt(length(serial$log), 1000)
    for (threads in c(2, 3, 8)) {
      expect_identical(threads_run(run, output, threads), serial,
                       label = paste(case$name, "with", threads, "threads"))
    }
  }
})

test_that("gzip outputs and their log share the thread count with the harmonization pass", {
  dir <- harm_dir()
  on.exit(unlink(dir, recursive = TRUE))
  panel <- threads_panel(dir, 30000)
  input <- threads_write(file.path(dir, "in.txt"),
                         c("SNP\tCHR\tPOS\tA1\tA2\tNOTE", threads_rows(panel, TRUE)))
  run <- function(output, gzip, threads) {
    function() harmonize_gwas_by_position(input, output, panel$path, "SNP", "CHR", "POS",
                                          c("A1", "A2"), flip = TRUE, gzip = gzip,
                                          threads = threads, quiet = TRUE)
  }
  plain <- file.path(dir, "plain.txt")
  packed <- file.path(dir, "packed.txt")
  for (threads in c(2, 4, 8)) {
    plain_peak <- threads_peak_of(run(plain, FALSE, threads))
    gzip_peak <- threads_peak_of(run(packed, TRUE, threads))
    # the panel's index, read before either output is written, sets both peaks
    expect_lte(gzip_peak, plain_peak, label = paste("gzip outputs at", threads, "threads"))
  }
  expect_identical(threads_read_lines(paste0(packed, ".gz")), threads_read_lines(plain))
  expect_identical(threads_read_lines(paste0(packed, ".log.gz")),
                   threads_read_lines(paste0(plain, ".log")))
})

test_that("a failing line gives the same text, line number and partial output for every thread count", {
  dir <- harm_dir()
  on.exit(unlink(dir, recursive = TRUE))
  panel <- threads_panel(dir, 30000)
  rows <- threads_rows(panel, TRUE)
  output <- file.path(dir, "out.txt")
  # a short line in the middle of the second block, an empty line later on
  broken <- list(ragged = replace(rows, 12345, "m12345\t1\t10"),
                 empty = replace(rows, 20001, ""))
  for (name in names(broken)) {
    input <- threads_write(file.path(dir, "in.txt"),
                           c("SNP\tCHR\tPOS\tA1\tA2\tNOTE", broken[[name]]))
    run <- function(threads) harmonize_gwas_by_position(input, output, panel$path, "SNP", "CHR",
                                                        "POS", c("A1", "A2"), threads = threads, quiet = TRUE)
    serial <- threads_run(run, output, 1)
    line <- if (name == "ragged") 12346 else 20002
    expect_match(serial$failure, paste0("Line ", line, " in '"), label = name)
    for (threads in c(2, 8)) {
      expect_identical(threads_run(run, output, threads), serial,
                       label = paste(name, "with", threads, "threads"))
    }
  }
})

test_that("a panel record that fails stops the index build alike for every thread count", {
  dir <- harm_dir()
  on.exit(unlink(dir, recursive = TRUE))
  panel <- threads_panel(dir, 30000)
  records <- readLines(panel$path)
  records[20000] <- sub("\t[0-9]+\t", "\tten\t", records[20000])
  bad_panel <- file.path(dir, "bad.vcf")
  writeLines(records, bad_panel)
  input <- threads_write(file.path(dir, "in.txt"),
                         c("SNP\tCHR\tPOS\tA1\tA2\tNOTE", threads_rows(panel, TRUE)[1:100]))
  output <- file.path(dir, "out.txt")
  for (by_position in c(TRUE, FALSE)) {
    run <- if (by_position) {
      function(threads) harmonize_gwas_by_position(input, output, bad_panel, "SNP", "CHR", "POS",
                                                   c("A1", "A2"), threads = threads, quiet = TRUE)
    } else {
      function(threads) harmonize_gwas(input, output, bad_panel, "CHR", "SNP", c("A1", "A2"),
                                       threads = threads, quiet = TRUE)
    }
    serial <- threads_run(run, output, 1)
    expect_match(serial$failure, "'ten' on line 20000 in file")
    expect_identical(threads_run(run, output, 4), serial)
  }
})
