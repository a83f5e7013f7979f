# The figures after each file: the summary line, the result columns, the
# warnings and the report page's summary box; and one-line errors.

summary_study <- function(dir) {
  d <- qc_gwas_data(400, seed = 7, na_rate = 0)
  # inflated statistics, two duplicated names, and values out of range
  d$PVALUE <- signif(pmin(1, d$PVALUE^2.5), 6)
  d$MARKER[2:3] <- d$MARKER[1]
  d$MARKER[5] <- d$MARKER[4]
  d$PVALUE[10:12] <- c(-0.1, 1.5, 2)
  d$STDERR[20] <- -1
  d$FREQLABEL[30:31] <- c(1.2, -0.3)
  d$STRAND <- NULL
  qc_write_table(d, file.path(dir, "study.txt"))
}

summary_script <- function(dir, prefix = "qc_") {
  path <- file.path(dir, "script.txt")
  writeLines(c(paste0("PREFIX ", dir, "/", prefix), paste("PROCESS", file.path(dir, "study.txt"))),
             path)
  path
}

test_that("the quality check returns, prints and warns of the figures that matter, once", {
  dir <- tempfile("summary")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  summary_study(dir)
  script <- summary_script(dir)
  warnings <- character()
  printed <- capture.output(type = "message", result <- withCallingHandlers(
    quality_check(script, plots = FALSE, combined = FALSE),
    talvenor_warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))
  expect_identical(result$markers, 400)
  expect_identical(result$duplicates, 2)
  expect_identical(result$implausible_pvalue, 3)
  expect_identical(result$implausible_stderr, 1)
  expect_identical(result$implausible_freq, 2)
  expect_identical(result$missing_columns, "STRAND")
  expect_gt(result$lambda, 1.1)
  # lambda is the one the QQ plots carry
  run <- qc_run(file.path(dir, "study.txt"), prefix = "again_")
  expect_identical(result$lambda, talvenor:::qq_lambda(run$result[[3]], "Unfiltered"))
  expect_false(is.na(result$lambda_hq))
  # the checks across columns are the entry point's; p^2.5 puts the strong
  # signals more than tenfold off their effect and error
  figures <- run$result[[7]]
  expect_identical(result$pz_correlation, figures[["pz_correlation"]])
  expect_identical(result$pz_mismatches, figures[["pz_mismatches"]])
  expect_gt(result$pz_mismatches, 0)
  expect_gt(result$pz_correlation, 0.9)
  expect_identical(result$variant_duplicates, 0)

  file <- file.path(dir, "study.txt")
  expect_identical(warnings, paste0(file, ": ", c(
    sprintf("genomic-control lambda %.3f is outside [0.9, 1.1]", result$lambda),
    "2 marker names are duplicated", "3 implausible p-values", "1 implausible standard error",
    "2 implausible allele frequencies",
    sprintf("%d p-values differ more than tenfold from those of effect and standard error",
            result$pz_mismatches))))
  summary_line <- grep(paste0("^talvenor: ", file, ": "), printed, value = TRUE)
  expect_length(summary_line, 1)
  expect_match(summary_line, sprintf("400 markers, lambda %.3f, high-quality lambda ", result$lambda),
               fixed = TRUE)
  expect_match(summary_line, sprintf(paste0(
    "2 duplicated markers, implausible p 3, se 1, freq 2, missing columns: STRAND, ",
    "p/effect correlation %.4f, p/effect mismatches %d, 0 duplicated variants$"),
    result$pz_correlation, result$pz_mismatches))

  # the page's box holds the same figures, above the first section
  page <- paste(readLines(result$report), collapse = "\n")
  box <- regmatches(page, regexpr("<div class = \"summarybox\".*?</table></div>", page))
  expect_length(box, 1)
  expect_match(box, "<th>Duplicated markers</th><td>2</td>", fixed = TRUE)
  expect_match(box, sprintf("<th>Lambda, all p-values</th><td>%.3f</td>", result$lambda),
               fixed = TRUE)
  expect_match(box, sprintf("<th>P-values tenfold off effect and error</th><td>%d</td>",
                            result$pz_mismatches), fixed = TRUE)
  expect_lt(regexpr("summarybox", page), regexpr("<div class = \"section\">", page, fixed = TRUE))

  # quiet silences the console only; suppressWarnings the warnings only
  expect_identical(capture.output(type = "message", suppressWarnings(
    quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE))), character())
  expect_warning(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE),
                 "duplicated", class = "talvenor_warning") |> suppressWarnings()
})

test_that("markers are counted in a file without a numeric column", {
  dir <- tempfile("summary")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(c("MARKER\tALLELE1\tALLELE2", "rs1\tA\tG", "rs2\tC\tT", "rs1\tA\tC"),
             file.path(dir, "study.txt"))
  printed <- capture.output(type = "message", result <- suppressWarnings(
    quality_check(summary_script(dir), plots = FALSE)))
  expect_identical(result$markers, 3)
  expect_identical(result$duplicates, 1)
  expect_match(printed, ": 3 markers, lambda NA, ", all = FALSE, fixed = TRUE)
  expect_match(printed, ", 1 duplicated marker, ", all = FALSE, fixed = TRUE)
  # the last line says where the report set is
  expect_identical(tail(printed, 1), paste("talvenor: report set in", attr(result, "main")))
})

test_that("formatting says what the high-quality filter left out", {
  dir <- tempfile("summary")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  summary_study(dir)
  script <- summary_script(dir, prefix = "fmt_")
  printed <- capture.output(type = "message", result <- format_gwas(script))
  expect_identical(result$lines_left_out, result$lines_read - result$lines_written)
  expect_gt(result$lines_left_out, 0)
  expect_true(any(grepl(sprintf(": %s lines read, %s written, %s \\([0-9.]+%%\\) left out by the high-quality filter, lambda not used$",
                                format(result$lines_read), format(result$lines_written),
                                format(result$lines_left_out)), printed)))
  expect_identical(capture.output(type = "message", format_gwas(script, quiet = TRUE)),
                   character())
})

test_that("errors are one line with the system's reason; the library's text stays in trace", {
  dir <- tempfile("summary")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  summary_study(dir)
  dir.create(file.path(dir, "qc_study.html"))
  script <- summary_script(dir)
  error <- tryCatch(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE),
                    talvenor_error = identity)
  page <- file.path(dir, "qc_study.html")
  expect_identical(conditionMessage(error),
                   sprintf("while processing '%s': Error while opening '%s' output file: Is a directory",
                           file.path(dir, "study.txt"), page))
  expect_identical(error$reason, "Is a directory")
  trace <- as.character(error$trace)
  expect_match(trace, "^\nError while opening '.*' output file: Is a directory\nClass name   : ")
  # condition tools see no backtrace rows in it
  expect_identical(nrow(error$trace), 0L)

  run <- main_in_process(c("qc", "--quiet", "--no-plots", script))
  expect_identical(run$status, 1L)
  expect_length(run$stderr, 1)
  run <- main_in_process(c("qc", "--quiet", "--no-plots", "--verbose", script))
  expect_identical(run$status, 1L)
  expect_identical(run$stderr[1], paste("talvenor qc:", conditionMessage(error)))
  expect_true(any(grepl("^Class name   : ", run$stderr)))
})

test_that("the shell tour's harmonization runs on the shipped panel, with --quiet honoured", {
  dir <- cli_example_dir()
  args <- c("harmonize", "--input", "study1.txt.gz", "--output", "harmonized.txt",
            "--vcf", "panel.vcf.gz", "--chr", "CHR", "--id", "SNPID", "--alleles", "NEA,EA")
  run <- main_in_process(args)
  expect_identical(run$status, 0L)
  expect_match(run$stderr[1], "^talvenor: study1.txt.gz: 4,000 lines written to harmonized.txt, ")
  expect_true(" ID changed: 3685" %in% run$stderr)
  expect_identical(strsplit(readLines("harmonized.txt", n = 2)[2], "\t")[[1]][1], "1:41498834:SNP")
  by_position <- c("harmonize-by-position", "--input", "study1.txt.gz", "--output", "hp.txt",
                   "--vcf", "panel.vcf.gz", "--id", "SNPID", "--chr", "CHR", "--pos", "POS",
                   "--alleles", "NEA,EA")
  run <- main_in_process(by_position)
  expect_identical(run$status, 0L)
  expect_match(run$stderr[1], "^talvenor: study1.txt.gz: 4,000 lines written to hp.txt, ")
  expect_identical(run$stderr[2], "WARNINGS:")
  for (quiet in list(c(args, "--quiet"), c(by_position, "--quiet"))) {
    run <- main_in_process(quiet)
    expect_identical(run$status, 0L)
    expect_identical(run$stderr, character())
  }
  # the position-based summary is a message too: suppressMessages() silences it
  expect_identical(capture.output(type = "message", suppressMessages(
    harmonize_gwas_by_position("study1.txt.gz", "by_position.txt", "panel.vcf.gz", id = "SNPID",
                               chr = "CHR", pos = "POS", alleles = c("NEA", "EA")))),
    character())
  expect_true(file.exists("by_position.txt"))
})
