library(talvenor)

test_that("estimated lambda, _gc columns and the filter agree with R, plain and gzip", {
  data <- formatting_data()
  keep <- hq_filter(data$FREQ, data$IMPQ)
  p <- suppressWarnings(as.numeric(data$P))
  used <- keep & !is.na(p)
  lambda <- median(qchisq(p[used], 1, lower.tail = FALSE)) / qchisq(0.5, 1, lower.tail = FALSE)
  expect_gt(lambda, 1)

  for (name in c("gwas.txt", "gwas.txt.gz")) {
    dir <- formatting_dir()
    file <- write_gwas(data, file.path(dir, name))
    run <- run_formatting(file, c(formatting_columns, "GENOMICCONTROL ON"))

    r <- run$result
    expect_equal(r$lambda, lambda, tolerance = 1e-10)
    expect_equal(c(r$lambda_pvalues, r$lambda_lines), c(sum(used), nrow(data)))
    expect_equal(c(r$lines_written, r$lines_read), c(sum(keep), nrow(data)))

    out <- output_table(run$lines)
    expect_equal(colnames(out), c(names(data), "SE_gc", "P_gc", "N_effective"))
    # the filter keeps exactly the definitely-high-quality lines, in order
    expect_equal(out[, "SNP"], data$SNP[keep])
    # plain columns are the input fields, trimmed of blanks only
    kept <- data[keep, ]
    for (column in names(data)) {
      expect_identical(unname(out[, column]), gsub("^[ \t]+|[ \t]+$", "", kept[[column]]))
    }
    # computed columns: R's own values, 15 significant digits
    pk <- suppressWarnings(as.numeric(kept$P))
    expected_p <- pchisq(qchisq(pk, 1, lower.tail = FALSE) / r$lambda, 1, lower.tail = FALSE)
    expect_identical(unname(out[, "P_gc"]),
                     ifelse(is.na(pk), "NA", sprintf("%.15g", expected_p)))
    expect_equal(as.numeric(out[, "SE_gc"]), as.numeric(kept$SE) * sqrt(r$lambda))
    expect_identical(unname(out[, "SE_gc"]),
                     sprintf("%.15g", as.numeric(kept$SE) * sqrt(r$lambda)))
    expect_identical(unname(out[, "N_effective"]),
                     ifelse(is.na(suppressWarnings(as.numeric(kept$IMPQ))), "NA",
                            sprintf("%.15g", as.numeric(kept$N) * as.numeric(kept$IMPQ))))
  }
  # a compressed input gives a compressed output under its own name
  expect_identical(readBin(run$output, "raw", 2), as.raw(c(0x1f, 0x8b)))
})

test_that("computed values follow the edge cases of the correction", {
  dir <- formatting_dir()
  header <- "SNP\tP\tSE\tN\tQ"
  cases <- c("a\t0.05\t0.1\t1000\t0.8",
             "b\t0.0500\t0.2\t1000\tNA",
             "c\t0\t.\t10\t-0.5",
             "d\tNA\t0.1x\t\t0.5",
             "e\t1e-300\t\t5\t2")
  file <- write_gwas(c(header, cases), file.path(dir, "edge.txt"))
  columns <- c("MARKER SNP", "PVALUE P", "STDERR SE", "N N", "IMP_QUALITY Q", "HQ_SNP 0 0")
  expected_p <- function(l, p) if (l > 1) sprintf("%.15g",
    pchisq(qchisq(p, 1, lower.tail = FALSE) / l, 1, lower.tail = FALSE)) else sprintf("%.15g", p)
  for (lambda in c(1.44, 1, 0.9)) {
    run <- run_formatting(file, c(columns, paste("GENOMICCONTROL", lambda)))
    out <- output_table(run$lines)
    expect_equal(run$result$lambda, lambda)
    expect_true(is.na(run$result$lambda_seconds))
    expect_identical(unname(out[, "P"]), c("0.05", "0.0500", "0", "NA", "1e-300"))
    expect_identical(unname(out[, "P_gc"]),
                     c(expected_p(lambda, 0.05), expected_p(lambda, 0.05), "0", "NA",
                       expected_p(lambda, 1e-300)))
    expect_identical(unname(out[, "SE_gc"]),
                     c(if (lambda > 1) "0.12" else "0.1",
                       if (lambda > 1) sprintf("%.15g", 0.2 * sqrt(lambda)) else "0.2",
                       "NA", "NA", "NA"))
    expect_identical(unname(out[, "N_effective"]), c("800", "NA", "-5", "NA", "10"))
  }
  expect_identical(expected_p(1.2, 0.05), "0.0735835544967099")
})

test_that("genomic control off, or without a p-value column", {
  dir <- formatting_dir()
  data <- formatting_data(200)
  file <- write_gwas(data, file.path(dir, "g.txt"))
  off <- run_formatting(file, c(formatting_columns, "HQ_SNP 0 0"))
  expect_true(is.na(off$result$lambda) && is.na(off$result$lambda_pvalues))
  expect_equal(colnames(output_table(off$lines)), c(names(data), "N_effective"))
  expect_equal(off$result$lines_written, 200)

  missing_p <- "column 'PV' (PVALUE) is not in the header"
  expect_warning(
    no_p <- run_formatting(file, c(setdiff(formatting_columns, "PVALUE P"), "PVALUE PV", "GC ON")),
    missing_p, fixed = TRUE, class = "talvenor_warning")
  expect_true(is.nan(no_p$result$lambda))
  expect_equal(c(no_p$result$lambda_pvalues, no_p$result$lambda_lines), c(0, 0))
  expect_warning(bare <- run_formatting(file, c("PVALUE PV", "GC ON")), missing_p, fixed = TRUE,
                 class = "talvenor_warning")
  expect_false(any(grepl("_gc", bare$lines[1])))
})

test_that("renamed columns are matched and ordered under their new names", {
  dir <- formatting_dir()
  file <- write_gwas(c("id\tpv\tse\tb", "r1\t0.5\t0.2\t1", "r2\t0.01\t0.1\t2"),
                     file.path(dir, "r.txt"))
  base <- c("PVALUE PVAL", "STDERR SE", "RENAME pv PVAL", "GC 1.1", "RENAME se SE")
  listed <- run_formatting(file, c(base, "ORDER ON PVAL_gc id PVAL"))
  expect_identical(strsplit(listed$lines[1], "\t")[[1]],
                   c("PVAL_gc", "id", "PVAL", "SE", "b", "SE_gc"))
  sorted <- run_formatting(file, c(base, "ORDER ON"))
  expect_identical(strsplit(sorted$lines[1], "\t")[[1]],
                   c("PVAL", "PVAL_gc", "SE", "SE_gc", "b", "id"))
  # the old name no longer counts: "pv" is a plain column here
  expect_warning(plain <- run_formatting(file, c("PVALUE pv", "RENAME pv PVAL", "GC 1.1")),
                 "column 'pv' (PVALUE) is not in the header", fixed = TRUE,
                 class = "talvenor_warning")
  expect_identical(plain$lines[1], "id\tPVAL\tse\tb")
})

test_that("headers keep their own length; a very long one is cut between characters", {
  dir <- formatting_dir()
  # 7998 bytes, then two-byte characters: 7999 bytes would split one
  long <- paste0(strrep("h", 7998), strrep("\u00e9", 4))
  short <- c("a", "bb", "ccc")
  file <- write_gwas(c(paste(c("P", short, long), collapse = "\t"), "0.5\t1\t2\t3\t4",
                       "0.01\t5\t6\t7\t8"), file.path(dir, "w.txt"))
  out <- run_formatting(file, c("PVALUE P", "GC 1.1"))
  header <- strsplit(out$lines[1], "\t")[[1]]
  expect_identical(header[1:4], c("P", short))
  expect_identical(header[5], strrep("h", 7998))
  expect_identical(header[6], "P_gc")
  expect_identical(strsplit(out$lines[2], "\t")[[1]][1:5], c("0.5", "1", "2", "3", "4"))
})

test_that("a wide file costs memory by its text, not a fixed amount per column", {
  skip_if_not(file.exists("/proc/self/status"))
  dir <- formatting_dir()
  # 50,000 columns of three data lines: under 1 MB of text. At a fixed
  # 8,000-byte header buffer per column the run would hold 200 MB or more.
  n <- 50000
  lines <- c(paste(c("SNPID", "P", sprintf("C%d", 3:n)), collapse = "\t"),
             vapply(1:3, function(r) paste(c(paste0("rs", r), "0.5", rep("1", n - 2)),
                                           collapse = "\t"), ""))
  file <- write_gwas(lines, file.path(dir, "wide.txt"))
  script <- file.path(dir, "wide_script.txt")
  writeLines(c("MARKER SNPID", "PVALUE P", paste0("PREFIX ", dir, "/f_"),
               paste("PROCESS", file)), script)
  # the peak of a fresh process, before and after the run
  code <- sprintf(paste(
    "peak <- function() as.numeric(gsub('[^0-9]', '',",
    "grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)));",
    "library(talvenor); before <- peak(); format_gwas('%s', quiet = TRUE);",
    "cat(before, peak())"), script)
  printed <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                     stdout = TRUE)
  kib <- as.numeric(strsplit(tail(printed, 1), " ")[[1]])
  expect_lt(kib[2] - kib[1], 100 * 1024)
  output <- readLines(file.path(dir, "f_wide.txt"))
  expect_length(output, 4)
  expect_identical(strsplit(output[1], "\t")[[1]][c(1, 2, n)], c("SNPID", "P", sprintf("C%d", n)))
})

test_that("short lines and empty lines follow the two passes' rules", {
  dir <- formatting_dir()
  header <- "SNP\tP\tF\tQ"
  short <- write_gwas(c(header, "a\t0.1\t0.2\t0.9", "b\t0.2", "c\t0.3\t0.4\t0.8"),
                      file.path(dir, "short.txt"))
  # ragged lines defeat separator detection
  columns <- c("PVALUE P", "FREQLABEL F", "IMP_QUALITY Q", "SEPARATOR TAB")
  # output pass: missing fields are empty and fail the filter; with the
  # filters off the line is written with empty fields
  run <- run_formatting(short, c(columns, "HQ_SNP 0 0", "GC 1.5"))
  out <- output_table(run$lines)
  expect_identical(unname(out[2, ]), c("b", "0.2", "", "",
    sprintf("%.15g", pchisq(qchisq(0.2, 1, lower.tail = FALSE) / 1.5, 1, lower.tail = FALSE))))
  expect_equal(run$result$lines_written, 3)
  filtered <- run_formatting(short, c(columns, "GC 1.5"))
  expect_equal(filtered$result$lines_written, 2)
  # estimation: the frequency field is needed only while its filter is on
  expect_match(formatting_error(run_formatting(short, c(columns, "GC ON"))),
               "Column 'F' is missing in 3 line in 'short.txt' GWAS file.", fixed = TRUE)
  est <- run_formatting(short, c(columns, "GC ON", "HQ_SNP 0 0"))
  expect_equal(c(est$result$lambda_pvalues, est$result$lambda_lines), c(3, 3))
  no_p <- write_gwas(c(header, "a\t0.1\t0.2\t0.9", "b"), file.path(dir, "nop.txt"))
  message <- formatting_error(run_formatting(no_p, c(columns, "GC ON")))
  expect_match(message, "Column 'P' is missing in 3 line in 'nop.txt' GWAS file.", fixed = TRUE)
  expect_match(message, "Error while calculating inflation factor for 'nop.txt' GWAS file.",
               fixed = TRUE)

  empty <- write_gwas(c(header, "a\t0.1\t0.2\t0.9", "b\t0.2\t0.3\t0.9", "", "c\t0.3\t0.4\t0.8"),
                      file.path(dir, "empty.txt"))
  message <- formatting_error(run_formatting(empty, c(columns, "GC ON")))
  expect_match(message, "Line 4 is empty in 'empty.txt' GWAS file.", fixed = TRUE)
  expect_match(message, "Error while calculating inflation factor", fixed = TRUE)
  expect_false(file.exists(file.path(dir, "out_empty.txt")))
  message <- formatting_error(run_formatting(empty, c(columns, "GC 1.2")))
  expect_match(message, "Line 4 is empty in 'empty.txt' GWAS file.", fixed = TRUE)
  expect_match(message, "Error while changing header and column separators in 'empty.txt'",
               fixed = TRUE)
  # a failed run leaves no output, not even the lines before the empty one
  expect_identical(list.files(dir, "^out_empty"), character(0))
})

test_that("fields are split, trimmed and padded alike for every separator and line shape", {
  dir <- formatting_dir()
  set.seed(5)
  separators <- c(TAB = "\t", COMMA = ",", SEMICOLON = ";", WHITESPACE = " ")
  pvalues <- c("0.5", "1e-3", "0.05", "0.99999", "2.5e-10", "abc", "", "7.4228e-01")
  token <- function() {
    paste(sample(c(letters, 0:9), sample(0:40, 1), TRUE), collapse = "")
  }
  # the reference: text up to a zero byte, fields at the separator (one at
  # the very end opens none; with the whitespace separator any run of blanks
  # and tabs is one, as read.table(sep = "") has it), the first four kept,
  # missing ones empty, and blanks and tabs trimmed
  expected_fields <- function(bytes, separator) {
    zero <- which(bytes == 0)
    if (length(zero) > 0) bytes <- bytes[seq_len(zero[1] - 1)]
    text <- rawToChar(bytes)
    parts <- if (separator == " ") {
      strsplit(trimws(text, whitespace = "[ \t]"), "[ \t]+")[[1]]
    } else if (length(bytes) == 0) {
      character(0)
    } else {
      strsplit(text, separator, fixed = TRUE)[[1]]
    }
    parts <- c(parts, rep("", 4))[1:4]
    gsub("^[ \t]+|[ \t]+$", "", parts)
  }
  for (name in names(separators)) {
    separator <- separators[[name]]
    blanks <- setdiff(c(" ", "\t"), separator)
    pad <- function(text) {
      paste0(strrep(sample(blanks, 1), sample(0:2, 1)), text,
             strrep(sample(blanks, 1), sample(0:2, 1)))
    }
    lines <- lapply(seq_len(400), function(i) {
      count <- sample(1:7, 1)
      fields <- vapply(seq_len(count), function(k) pad(token()), "")
      fields[1] <- pad(paste0("m", i, token()))  # never empty, no blank inside
      if (count >= 4) fields[4] <- pad(sample(pvalues, 1))
      text <- paste(fields, collapse = separator)
      if (runif(1) < 0.1) text <- paste0(text, separator)
      bytes <- charToRaw(text)
      if (runif(1) < 0.05) {
        at <- sample(2:max(2, length(bytes)), 1)
        bytes <- c(bytes[seq_len(at - 1)], as.raw(0), charToRaw("x\tz"), bytes[-seq_len(at - 1)])
      }
      bytes
    })
    header <- paste(c("SNP", "A", "B", "P"), collapse = separator)
    file <- file.path(dir, paste0("shapes_", name, ".txt"))
    con <- file(file, "wb")
    writeBin(c(charToRaw(header), as.raw(10),
               unlist(lapply(lines, function(b) c(b, as.raw(10))))), con)
    close(con)
    run <- run_formatting(file, c("MARKER SNP", "PVALUE P", paste("SEPARATOR", name), "GC 1.3",
                                  "HQ_SNP 0 0"))
    out <- output_table(run$lines)
    expect_identical(colnames(out), c("SNP", "A", "B", "P", "P_gc"))
    expected <- t(vapply(lines, expected_fields, character(4), separator = separator))
    expect_identical(unname(out[, 1:4]), expected, info = name)
    p <- suppressWarnings(as.numeric(expected[, 4]))
    corrected <- suppressWarnings(pchisq(qchisq(p, 1, lower.tail = FALSE) / 1.3, 1,
                                         lower.tail = FALSE))
    expect_identical(unname(out[, "P_gc"]),
                     ifelse(is.na(corrected), "NA", sprintf("%.15g", corrected)), info = name)
  }
})

test_that("header-only, missing and empty files and unwritable outputs fail cleanly", {
  dir <- formatting_dir()
  only <- write_gwas("SNP\tP\tF", file.path(dir, "only.txt"))
  run <- run_formatting(only, c("PVALUE P", "GC ON"))
  expect_true(is.nan(run$result$lambda))
  expect_equal(c(run$result$lambda_lines, run$result$lines_read, run$result$lines_written),
               c(0, 0, 0))
  expect_identical(run$lines, "SNP\tP\tF")

  expect_match(formatting_error(run_formatting(file.path(dir, "none.txt"), "GC ON")),
               "none.txt", fixed = TRUE)
  empty <- file.path(dir, "empty.txt")
  file.create(empty)
  for (commands in list("SEPARATOR TAB", character())) {
    expect_match(formatting_error(run_formatting(empty, commands)),
                 "empty.txt", fixed = TRUE)
  }
  expect_match(formatting_error(run_formatting(empty, "SEPARATOR TAB")),
               "The header is missing in 'empty.txt' GWAS file.", fixed = TRUE)
  gz <- file.path(dir, "empty.txt.gz")
  close(gzfile(gz, "wb"))
  expect_match(formatting_error(run_formatting(gz, "SEPARATOR TAB")),
               "The header is missing in 'empty.txt.gz' GWAS file.", fixed = TRUE)

  expect_match(formatting_error(run_formatting(dir, "SEPARATOR TAB")), basename(dir),
               fixed = TRUE)
  # a truncated gzip input fails in either pass with the reader's error
  cut <- write_gwas(formatting_data(3000), file.path(dir, "cut.txt.gz"))
  bytes <- readBin(cut, "raw", file.size(cut))
  writeBin(bytes[seq_len(length(bytes) %/% 2)], cut)
  for (gc in c("GC ON", "GC 1.1")) {
    expect_match(formatting_error(run_formatting(cut, c(formatting_columns, gc, "SEPARATOR TAB"))),
                 "Error while reading '.*cut.txt.gz' file.")
  }

  data <- write_gwas(c("SNP\tP", "a\t0.1"), file.path(dir, "d.txt"))
  # an output that is the input itself would truncate it while it is read
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE)
  script <- file.path(dir, "same.txt")
  writeLines(c("PREFIX ./", "PROCESS d.txt"), script)
  expect_match(formatting_error(format_gwas(script, quiet = TRUE)),
               "Error while opening './d.txt' output file.", fixed = TRUE)
  expect_identical(readLines(data), c("SNP\tP", "a\t0.1"))
  setwd(old)

  # a PREFIX folder that does not exist stops the run before any file is read
  message <- formatting_error(run_formatting(data, "GC 1.1", prefix = "missing/dir/"))
  expect_match(message, "^cannot write outputs with PREFIX '.*missing/dir/': folder '.*missing/dir': No such file or directory$")
})

test_that("the entry point checks its argument and names its result", {
  expect_error(.Call("perform_formatting", NULL, PACKAGE = "talvenor"),
               "The external Descriptor pointer argument is NULL.", fixed = TRUE)
  expect_error(.Call("perform_formatting", "x", PACKAGE = "talvenor"),
               "The external Descriptor pointer argument has an incorrect type.", fixed = TRUE)
  dir <- formatting_dir()
  file <- write_gwas(c("SNP\tP", "a\t0.1", "b\t0.3"), file.path(dir, "e.txt"))
  script <- file.path(dir, "s.txt")
  writeLines(c("PVALUE P", "GC ON", paste0("PREFIX ", dir, "/o_"), paste("PROCESS", file)),
             script)
  d <- read_script(script)[[1]]
  r <- .Call("perform_formatting", d$pointer, PACKAGE = "talvenor")
  expect_named(r, c("name", "inflation_factor_value", "inflation_factor_stats",
                    "formatting_stats"))
  expect_identical(r$name, "e.txt")
  expect_equal(r$inflation_factor_stats[2:3], c(2, 2))
  expect_equal(r$formatting_stats[2:3], c(2, 2))
  release_descriptor(d)
  expect_error(.Call("perform_formatting", d$pointer, PACKAGE = "talvenor"),
               "The external Descriptor pointer argument is NULL.", fixed = TRUE)
})

test_that("several files give one row each, also with forked workers", {
  skip_on_os("windows")
  dir <- formatting_dir()
  files <- vapply(1:3, function(i) write_gwas(formatting_data(300, seed = i),
                                              file.path(dir, sprintf("f%d.txt", i))), "")
  script <- file.path(dir, "s.txt")
  writeLines(c(formatting_columns, "GC ON", paste0("PREFIX ", dir, "/o_"),
               paste("PROCESS", files)), script)
  serial <- format_gwas(script, quiet = TRUE)
  outputs <- lapply(files, function(f) readLines(file.path(dir, paste0("o_", basename(f)))))
  parallel <- format_gwas(script, workers = 2, quiet = TRUE)
  expect_identical(parallel$file, files)
  expect_equal(parallel[, c("lambda", "lambda_pvalues", "lines_written")],
               serial[, c("lambda", "lambda_pvalues", "lines_written")])
  expect_identical(lapply(files, function(f) readLines(file.path(dir, paste0("o_", basename(f))))),
                   outputs)
  expect_true(all(serial$lines_read == 300))
})
