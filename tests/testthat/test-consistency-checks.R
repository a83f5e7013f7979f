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
