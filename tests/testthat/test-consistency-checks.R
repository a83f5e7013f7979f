# Checks across columns: p-values against their effect and standard error,
# and variants listed more than once under other names.

consistency_section <- function(lines) {
  start <- grep("^9\\) Consistency checks:$", lines)
  if (length(start) != 1) return(NULL)
  rest <- lines[(start + 1):length(lines)]
  rest[seq_len(grep("^# -", rest)[1] - 1)]
}

test_that("p-values are compared with the chi-square of effect over error as R computes it", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(3000, seed = 7)
  # planted faults: one-sided p, p-values of another column, and two lines
  # whose reported and expected p are both tiny
  d$PVALUE[11:20] <- signif(d$PVALUE[11:20] / 2, 6)
  d$PVALUE[21:30] <- 1e-20
  d$EFFECT[41:42] <- 50
  d$STDERR[41:42] <- 1
  d$PVALUE[41:42] <- c(1e-310, 0)
  d$STDERR[43] <- 0    # no expected p: left out
  d$PVALUE[44] <- 1.5  # implausible: left out
  file <- qc_write_table(d, file.path(dir, "study.txt"))
  run <- qc_run(file)

  ok <- !is.na(d$PVALUE) & !is.na(d$EFFECT) & !is.na(d$STDERR) &
    d$PVALUE >= 0 & d$PVALUE <= 1 & d$STDERR > 0
  x <- -log10(d$PVALUE[ok])
  y <- -pchisq((d$EFFECT[ok] / d$STDERR[ok])^2, 1, lower.tail = FALSE, log.p = TRUE) / log(10)
  finite <- is.finite(x)
  expected_p <- 10^-y
  apart <- abs(x - y) > 1 & abs(d$PVALUE[ok] - expected_p) > 1e-300

  figures <- run$result[[7]]
  expect_equal(figures[["pz_lines"]], sum(ok))
  expect_equal(figures[["pz_correlation"]], cor(x[finite], y[finite]), tolerance = 1e-12)
  expect_equal(figures[["pz_mismatches"]], sum(apart))
  expect_gte(sum(apart), 10)  # the other column's p-values at least

  section <- consistency_section(run$lines)
  expect_true(any(grepl(sprintf("^ Lines compared +\\= %d$", sum(ok)), section)))
  expect_true(any(grepl(sprintf("^ Differing more than tenfold +\\= %d$", sum(apart)), section)))
  shown <- as.numeric(sub(".*= ", "", grep("Correlation of -log10 p", section, value = TRUE)))
  expect_equal(shown, signif(cor(x[finite], y[finite]), 6))
})

test_that("variants are duplicates under chromosome, position and either allele order", {
  dir <- withr::local_tempdir()
  lines <- c(
    "MARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tEFFECT\tSTDERR\tPVALUE",
    "rs1\t1\t100\tA\tG\t0.1\t0.05\t0.0455",
    "rs1b\tchr1\t100\tg\ta\t-0.1\t0.05\t0.0455",   # same variant: spelling, case, order
    "rs1c\t1\t100\tA\tG\t0.1\t0.05\t0.0455",       # a third copy is the same duplicate
    "rs2\t1\t100\tA\tT\t0.1\t0.05\t0.0455",        # other alleles
    "rs3\t2\t100\tA\tG\t0.1\t0.05\t0.0455",        # other chromosome
    "rs4\t1\t101\tA\tG\t0.1\t0.05\t0.0455",        # other position
    "rs5\tNA\t101\tA\tG\t0.1\t0.05\t0.0455",       # missing chromosome: not a variant
    "rs6\t2\t100\tG\tA\t0.1\t0.05\t0.0455")        # duplicate of rs3
  file <- qc_write_lines(lines, file.path(dir, "variants.txt"))
  run <- qc_run(file)
  expect_equal(run$result[[7]][["variant_duplicates"]], 2)
  section <- consistency_section(run$lines)
  expect_true(any(grepl("^ Variants +\\= 2$", section)))
  expect_identical(grep("(line", section, value = TRUE, fixed = TRUE),
                   c(" chr1:100 g/a rs1b (line 2)", " 2:100 G/A rs6 (line 8)"))
})

test_that("files without the columns of a check say so and return NA", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(200, seed = 3)
  file <- qc_write_table(d[, c("MARKER", "CHR", "POSITION", "PVALUE", "EFFECT")],
                         file.path(dir, "partial.txt"))
  run <- qc_run(file)
  figures <- run$result[[7]]
  expect_true(all(is.na(figures)))
  expect_null(consistency_section(run$lines))
})

test_that("the figures do not depend on the thread count", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(150000, seed = 11, na_rate = 0.02)
  file <- qc_write_table(d, file.path(dir, "large.txt"))
  runs <- lapply(c(1L, 4L), function(threads) {
    talvenor:::talvenor_call("set_library_threads", threads)
    on.exit(talvenor:::talvenor_call("set_library_threads", 1L))
    run <- qc_run(file)
    list(figures = run$result[[7]], section = consistency_section(run$lines))
  })
  expect_identical(runs[[1]], runs[[2]])
})

test_that("quality_check() returns the checks as columns and warns of what they found", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(500, seed = 5, na_rate = 0)
  d$PVALUE <- sample(d$PVALUE)  # the p-values of other lines: no relation left
  d[2, c("CHR", "POSITION", "ALLELE1", "ALLELE2")] <- d[1, c("CHR", "POSITION", "ALLELE2", "ALLELE1")]
  file <- qc_write_table(d, file.path(dir, "mixed.txt"))
  script <- file.path(dir, "script.txt")
  writeLines(c(paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file)), script)
  warnings <- character()
  result <- withCallingHandlers(
    quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE),
    talvenor_warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_lt(abs(result$pz_correlation), 0.2)
  expect_gt(result$pz_mismatches, 0)
  expect_identical(result$variant_duplicates, 1)
  expect_true(all(c(
    sprintf("%s: -log10 p-values correlate at only %.4f with those of effect and standard error",
            file, result$pz_correlation),
    sprintf("%s: %d p-values differ more than tenfold from those of effect and standard error",
            file, result$pz_mismatches),
    sprintf("%s: 1 variant is listed more than once under chromosome, position and alleles", file))
    %in% warnings))
})

test_that("a -log10 p column is read as the p-values, beyond the range of a double's p too", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(2000, seed = 9, na_rate = 0)
  d$STRAND <- NULL
  # strong signals whose p is below what a double holds, one tenfold off
  d$EFFECT[1:3] <- c(45, 50, 2)
  d$STDERR[1:3] <- 1
  log10p <- -pchisq((d$EFFECT / d$STDERR)^2, 1, lower.tail = FALSE, log.p = TRUE) / log(10)
  log10p[3] <- log10p[3] + 2
  log10p[4] <- -0.5  # a p above 1: implausible
  d$PVALUE <- NULL
  d$LOG10P <- signif(log10p, 10)
  file <- qc_write_table(d, file.path(dir, "regenie.txt"))
  run <- qc_run(file, "LOG10_PVALUE LOG10P")

  # the p-value column is there, under its own name
  missing <- run$lines[grep("^1\\)", run$lines) + 0:3]
  expect_false(any(grepl("^ *PVALUE *$", missing)))
  expect_true(any(grepl("^7\\.[0-9]+\\) P-value \\(LOG10P\\)", run$lines)))
  p_block <- talvenor:::report_block(run$lines, "P-value")
  expect_identical(talvenor:::block_implausible(p_block), 1)

  x <- d$LOG10P[-4]
  y <- -pchisq((d$EFFECT[-4] / d$STDERR[-4])^2, 1, lower.tail = FALSE, log.p = TRUE) / log(10)
  figures <- run$result[[7]]
  expect_equal(figures[["pz_lines"]], length(x))
  expect_equal(figures[["pz_correlation"]], cor(x, y), tolerance = 1e-10)
  expect_equal(figures[["pz_mismatches"]], sum(abs(x - y) > 1))
  expect_gt(max(x), 400)

  # the figure: every compared line in one cell, by both -log10 p on the
  # scale log10(1 + x)
  figure <- run$result[[9]]
  expect_identical(figure$name, file.path(dir, "qc_regenie_pvalue_check"))
  side <- nrow(figure$counts)
  expect_identical(dim(figure$counts), c(side, side))
  expect_equal(sum(figure$counts), length(x))
  expect_equal(figure$top, max(c(x, y)))
  scale <- side / log10(1 + figure$top) * (1 - 1e-12)
  cell <- function(v) pmin(side - 1, floor(log10(1 + v) * scale)) + 1
  expected_rows <- tabulate(cell(x), side)
  expect_identical(as.numeric(rowSums(figure$counts)), as.numeric(expected_rows))
  expected <- table(factor(cell(x), 1:side), factor(cell(y), 1:side))
  expect_lte(sum(abs(figure$counts - unclass(expected))), 2)
  expect_identical(figure$counts[cell(x[3]), cell(y[3])] >= 1, TRUE)
})

test_that("the figure is drawn and the report page shows the section", {
  dir <- withr::local_tempdir()
  d <- qc_gwas_data(300, seed = 2, na_rate = 0)
  d[5, c("CHR", "POSITION", "ALLELE1", "ALLELE2")] <- d[4, c("CHR", "POSITION", "ALLELE1", "ALLELE2")]
  d$MARKER[5] <- "rs<twin>"
  file <- qc_write_table(d, file.path(dir, "study.txt"))
  script <- file.path(dir, "script.txt")
  writeLines(c(paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file)), script)
  result <- suppressWarnings(quality_check(script, combined = FALSE, quiet = TRUE))
  expect_true(file.exists(file.path(dir, "qc_study_pvalue_check.png")))
  page <- paste(readLines(result$report, warn = FALSE), collapse = "\n")
  section <- sub(".*<p class = \"sectionname\">9\\) Consistency checks:</p>", "", page)
  expect_false(identical(section, page))
  expect_match(section, "<tr><td>Lines compared</td><td>300</td></tr>", fixed = TRUE)
  expect_match(section, "<img src = \"[^\"]*/qc_study_pvalue_check.png\"")
  expect_match(section, sprintf("<tr><td>%s</td><td>%d</td><td>%s/%s</td><td>rs&lt;twin&gt;</td><td>5</td></tr>",
                                d$CHR[5], d$POSITION[5], d$ALLELE1[5], d$ALLELE2[5]), fixed = TRUE)
})

test_that("lists = TRUE writes the markers that failed a check with their reasons, one line each", {
  dir <- withr::local_tempdir()
  lines <- c(
    "MARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tEFFECT\tSTDERR\tPVALUE\tFREQLABEL",
    "rs1\t1\t100\tA\tG\t0.1\t0.05\t0.0455\t0.2",
    "rs2\t1\t200\tA\tG\t0.1\t0.05\t1.5\t0.2",       # implausible p
    "rs3\t1\t300\tA\tG\t0.1\t-1\t0.0455\t1.2",      # se and frequency out of range
    "rs4\t1\t400\tA\tG\t0.1\t0.05\t1e-20\t0.2",     # p far below its effect's
    "rs4b\tchr1\t400\tG\tA\t0.1\t0.05\t0.0455\t0.2", # the variant of rs4 again
    "rs6\t2\t100\tA\tC\t0.1\t0.05\t0.0455\tNA",
    "rs7\t2\t100\tC\tA\t0.1\t0.05\t0.9\t0.2")        # twice failed
  file <- qc_write_lines(lines, file.path(dir, "study.txt"))
  script <- file.path(dir, "script.txt")
  writeLines(c(paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file)), script)
  result <- suppressWarnings(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE,
                                           lists = TRUE))
  expect_identical(result$failed_markers, file.path(dir, "qc_study_failed_markers.txt.gz"))
  con <- file(result$failed_markers, "rb")
  magic <- readBin(con, "raw", 2)
  close(con)
  expect_identical(magic, as.raw(c(0x1f, 0x8b)))
  listed <- gzfile(result$failed_markers)
  on.exit(close(listed), add = TRUE)
  expect_identical(readLines(listed), c(
    "LINE\tMARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tREASON",
    "2\trs2\t1\t200\tA\tG\timplausible p-value",
    "3\trs3\t1\t300\tA\tG\timplausible standard error; implausible allele frequency",
    "4\trs4\t1\t400\tA\tG\tp-value more than tenfold off effect and standard error",
    "5\trs4b\tchr1\t400\tG\tA\tvariant listed before",
    "7\trs7\t2\t100\tC\tA\tp-value more than tenfold off effect and standard error; variant listed before"))
  # the same checks counted without the list
  plain <- suppressWarnings(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE))
  expect_null(plain$failed_markers)
  timing <- c("seconds", "memory_mb")
  expect_identical(plain[, setdiff(names(plain), timing)],
                   result[, setdiff(names(result), c(timing, "failed_markers"))])

  # at the shell too
  unlink(result$failed_markers)
  run <- main_in_process(c("qc", "--quiet", "--no-plots", "--no-combined", "--lists", script))
  expect_identical(run$status, 0L)
  expect_true(file.exists(result$failed_markers))

  # a run that fails leaves no list behind
  unlink(result$failed_markers)
  qc_write_lines(c(lines, "rs8\t2\t300\tA\tC\t0.1\t0.05\t1.5"), file)
  expect_error(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE, lists = TRUE),
               class = "talvenor_error")
  expect_false(file.exists(result$failed_markers))

  # the list is an output like the reports: it may not replace an input
  taken <- file.path(dir, "qc_a_failed_markers.txt.gz")
  file.copy(file.path(dir, "qc_study.txt"), taken)
  writeLines(c(paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", taken, "b"),
               paste("PROCESS", file, "a")), script)
  expect_error(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE, lists = TRUE),
               "would replace the input", class = "talvenor_error")
})
