# The threaded quality check: reports and plot data byte for byte the same
# for every thread count, on files whose lines cross the boundaries of the
# blocks the data pass reads (about 1 MB each), and the same error for a
# problem in the middle of a block.

# Every report of a run with `threads` threads, the date and folder masked,
# and the plot pages.
qc_outputs <- function(file, threads) {
  dir <- tempfile("qcthreads")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  previous <- talvenor:::use_threads(threads)
  on.exit(talvenor:::use_threads(previous), add = TRUE)
  run <- qc_run(file, dir = dir)
  reports <- setdiff(list.files(dir, pattern = "^qc_.*\\.(txt|csv|html)$", full.names = TRUE),
                     file.path(dir, "qc_script.txt"))
  texts <- lapply(reports, function(path) {
    text <- readChar(path, file.size(path), useBytes = TRUE)
    text <- gsub(dir, "<dir>", text, fixed = TRUE)
    gsub("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}", "<date>", text)
  })
  names(texts) <- basename(reports)
  # the plot pages, the Manhattan points and the consistency figures
  pages <- rapply(run$result[c(3:4, 6:7)], function(x) gsub(dir, "<dir>", x, fixed = TRUE),
                  classes = "character", how = "replace")
  list(reports = texts, pages = pages)
}

qc_error_with_threads <- function(file, threads) {
  previous <- talvenor:::use_threads(threads)
  on.exit(talvenor:::use_threads(previous))
  qc_error(file)
}

# A file of a few blocks: CR-LF and lone CR terminators here and there, a
# line of more than a block, no terminator after the last line.
qc_block_file <- function(dir, n = 24000, lines_hook = identity, mixed = TRUE) {
  d <- qc_gwas_data(n, seed = 18)
  d$MARKER[n %/% 2] <- strrep("x", 1300000)
  lines <- c(paste(names(d), collapse = "\t"),
             do.call(paste, c(lapply(d, function(x) ifelse(is.na(x), "NA", x)), sep = "\t")))
  lines <- lines_hook(lines)
  ends <- rep("\n", length(lines))
  if (mixed) {
    ends[seq(3, length(ends), by = 7)] <- "\r\n"
    ends[seq(5, length(ends), by = 101)] <- "\r"
    ends[length(ends)] <- ""
  }
  path <- file.path(dir, "blocks.txt")
  con <- file(path, "wb")
  writeBin(charToRaw(paste0(lines, ends, collapse = "")), con)
  close(con)
  path
}

# Variants met again blocks later, alleles swapped: the duplicate check
# must see the lines in input order across blocks.
qc_repeat_variants <- function(lines) {
  for (k in c(200, 9000, 11000)) {
    first <- strsplit(lines[k + 1], "\t", fixed = TRUE)[[1]]
    again <- strsplit(lines[k + 12001], "\t", fixed = TRUE)[[1]]
    again[2:5] <- first[c(2, 3, 5, 4)]
    lines[k + 12001] <- paste(again, collapse = "\t")
  }
  lines
}

# The file as one gzip stream and, where bgzip is there, in BGZF members (as
# bgzip and tabix write them), which are inflated on several threads.
qc_compressed_twins <- function(path) {
  gz <- paste0(path, ".gz")
  con <- gzfile(gz, "wb")
  writeBin(readBin(path, "raw", file.size(path)), con)
  close(con)
  if (!nzchar(Sys.which("bgzip"))) return(gz)
  bgzf <- paste0(path, ".bgz")
  system2("bgzip", c("-c", shQuote(path)), stdout = bgzf)
  c(gz, bgzf)
}

test_that("reports and plot data do not depend on the thread count", {
  dir <- withr::local_tempdir()
  plain <- qc_block_file(dir, lines_hook = qc_repeat_variants)
  for (file in c(plain, qc_compressed_twins(plain))) {
    one <- qc_outputs(file, 1)
    expect_length(one$reports, 3)
    expect_match(one$reports[[grep("txt$", names(one$reports))]], "24000")
    expect_gt(length(one$pages[[3]]$position), 10000)
    expect_equal(one$pages[[4]][["variant_duplicates"]], 3)
    for (threads in c(2, 7)) {
      expect_identical(qc_outputs(file, threads), one, label = paste(basename(file), threads))
    }
  }
  # the terminators, wherever the blocks cut them, make no difference
  lf_dir <- file.path(dir, "lf")
  dir.create(lf_dir)
  lf_only <- qc_block_file(lf_dir, lines_hook = qc_repeat_variants, mixed = FALSE)
  expect_identical(qc_outputs(lf_only, 3),
                   qc_outputs(plain, 3))
})

test_that("a problem in the middle of a block gives the same error for every thread count", {
  dir <- withr::local_tempdir()
  problems <- list(
    ragged = function(lines) {
      lines[15001] <- sub("\t[^\t]*$", "", lines[15001])
      lines
    },
    empty = function(lines) append(lines, "", after = 9000),
    extra = function(lines) {
      lines[20001] <- paste0(lines[20001], "\tsurplus")
      lines
    })
  for (name in names(problems)) {
    file <- qc_block_file(dir, lines_hook = problems[[name]])
    one <- qc_error_with_threads(file, 1)
    expect_match(one, "line", label = name)
    expect_match(one, switch(name, ragged = "15000", empty = "9000", extra = "20000"),
                 fixed = TRUE, label = name)
    for (threads in c(3, 8)) expect_identical(qc_error_with_threads(file, threads), one)
    # compressed, the same error at the same line: only the name differs
    for (twin in qc_compressed_twins(file)) {
      for (threads in c(1, 4)) {
        expect_identical(gsub(basename(twin), "blocks.txt", qc_error_with_threads(twin, threads),
                              fixed = TRUE),
                         one, label = paste(name, basename(twin), threads))
      }
    }
  }
})
