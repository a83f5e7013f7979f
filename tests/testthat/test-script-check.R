# check_script() and the check every operation runs first.

check_fixture <- function(env = parent.frame()) {
  dir <- tempfile("check")
  dir.create(dir)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  writeLines(c("SNP\tCHR\tP\tBETA", "rs1\t1\t0.5\t0.1", "rs2\t1\t0.2\t0.2"),
             file.path(dir, "study.txt"))
  dir
}

check_lines <- function(dir, lines, name = "script.txt") {
  path <- file.path(dir, name)
  writeLines(lines, path)
  path
}

test_that("the script check reports each mistake the library would pass over in silence", {
  dir <- check_fixture()
  study <- file.path(dir, "study.txt")
  script <- check_lines(dir, c(
    "# a comment stays a comment", "GENOMIC_CONTROL ON", "Marker SNP", "PVALUE PVAL",
    "ALLELE A1", "VERBOSITY HIGH", "GC ON", "EFFECT beta", "BOGUSWORD x",
    paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", study)))
  cases <- list(
    list(operation = "qc", expected = c(
      "script.txt line 2: 'GENOMIC_CONTROL' is no command and the line is ignored; did you mean GENOMICCONTROL?",
      "script.txt line 3: 'Marker' is no command and the line is ignored; did you mean MARKER?",
      "script.txt line 5: ALLELE needs 2 arguments and the line is ignored",
      "script.txt line 7: GC is not used by quality_check()",
      "script.txt line 9: 'BOGUSWORD' is no command and the line is ignored",
      sprintf("%s: column 'PVAL' (PVALUE) is not in the header", study))),
    list(operation = "format", expected = c(
      "script.txt line 6: VERBOSITY is not used by format_gwas()")),
    list(operation = "sample", expected = c(
      "script.txt line 7: GC is not used by sample_common_markers()")))
  for (case in cases) {
    check <- check_script(script, case$operation, quiet = TRUE)
    expect_true(all(check$problems$severity == "warning"))
    for (text in case$expected) expect_true(text %in% check$problems$text, label = text)
  }
  # columns an operation does not read (sampling reads no effect) are no mistake
  check <- check_script(script, "sample", quiet = TRUE)
  expect_false(any(grepl("EFFECT is not used", check$problems$text, fixed = TRUE)))
  check <- check_script(script, "qc", quiet = TRUE)
  columns <- check$files[[1]]$columns
  # columns compare without case; the default names match nothing here
  expect_identical(columns$found[columns$keyword == "EFFECT"], "BETA")
  expect_identical(columns$found[columns$keyword == "CHR"], "CHR")
  expect_true(is.na(columns$found[columns$keyword == "PVALUE"]))
  expect_identical(check$files[[1]]$unmatched, c("SNP", "P"))
  # formatting matches its columns under the names RENAME gives them
  renamed <- check_lines(dir, c("RENAME P PVAL", "PVALUE PVAL", paste("PROCESS", study)),
                         "renamed.txt")
  columns <- check_script(renamed, "format", quiet = TRUE)$files[[1]]$columns
  expect_identical(columns$found[columns$keyword == "PVALUE"], "PVAL")

  # what is printed is what is returned, through message()
  printed <- capture.output(check_script(script, "qc"), type = "message")
  expect_true(any(grepl("did you mean GENOMICCONTROL?", printed, fixed = TRUE)))
  expect_true(any(grepl("matched: CHR=CHR, EFFECT=BETA", printed, fixed = TRUE)))
  expect_identical(capture.output(check_script(script, "qc", quiet = TRUE), type = "message"),
                   character())
  expect_error(check_script(script, "nonsense"), "unknown operation 'nonsense'",
               class = "talvenor_error")
})

test_that("unreadable inputs and unwritable outputs stop every operation before any work", {
  dir <- check_fixture()
  study <- file.path(dir, "study.txt")
  runs <- list(
    qc = function(s) quality_check(s, quiet = TRUE, plots = FALSE, combined = FALSE),
    format = function(s) format_gwas(s, quiet = TRUE),
    annotate = function(s) annotate_gwas(s, quiet = TRUE),
    independent = function(s) select_independent(s, quiet = TRUE),
    sample = function(s) sample_common_markers(s, quiet = TRUE))
  cases <- list(
    list(lines = c(paste0("PREFIX ", dir, "/out_"), paste("PROCESS", study),
                   paste("PROCESS", file.path(dir, "absent.txt"))),
         error = sprintf("cannot read input '%s': No such file or directory",
                         file.path(dir, "absent.txt"))),
    list(lines = c(paste0("PREFIX ", dir, "/no/such/out_"), paste("PROCESS", study)),
         error = sprintf("cannot write outputs with PREFIX '%s/no/such/out_': folder '%s/no/such': No such file or directory",
                         dir, dir)),
    list(lines = c(paste0("PREFIX ", dir, "/out_"), paste("PROCESS", dir)),
         error = sprintf("cannot read input '%s': Is a directory", dir)))
  for (case in cases) {
    script <- check_lines(dir, case$lines)
    for (name in names(runs)) {
      error <- tryCatch(runs[[name]](script), error = identity)
      expect_s3_class(error, "talvenor_error")
      expect_identical(conditionMessage(error), case$error, label = name)
      expect_length(list.files(dir, pattern = "^out_"), 0)
    }
  }
  script <- check_lines(dir, c(paste0("PREFIX ", dir, "/out_"), "REGIONS_FILE genes.txt",
                               paste("PROCESS", study)))
  expect_error(annotate_gwas(script, quiet = TRUE),
               "^cannot read REGIONS_FILE 'genes.txt': No such file or directory$",
               class = "talvenor_error")
})

test_that("a script warning is raised once per problem and file, and suppressWarnings silences it", {
  dir <- check_fixture()
  study <- file.path(dir, "study.txt")
  script <- check_lines(dir, c("MARKER SNP", "PVALUE PVAL", "GENOMIC_CONTROL ON",
                               paste0("PREFIX ", dir, "/fmt_"), paste("PROCESS", study),
                               paste("PROCESS", study, "again")))
  warnings <- character()
  withCallingHandlers(format_gwas(script, quiet = TRUE), talvenor_warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(sum(grepl("GENOMIC_CONTROL", warnings)), 1L)
  # the same missing column in two blocks of the same file is one finding
  expect_identical(sum(grepl("column 'PVAL'", warnings)), 1L)
  # quiet = TRUE above silenced the console, not the warnings
  expect_no_warning(suppressWarnings(format_gwas(script, quiet = TRUE)))
})

test_that("talvenor check prints the findings and fails only on input and output problems", {
  dir <- check_fixture()
  good <- check_lines(dir, c("GENOMIC_CONTROL ON", paste0("PREFIX ", dir, "/qc_"),
                             paste("PROCESS", file.path(dir, "study.txt"))))
  run <- main_in_process(c("check", good))
  expect_identical(run$status, 0L)
  expect_true(any(grepl("did you mean GENOMICCONTROL?", run$stderr, fixed = TRUE)))
  bad <- check_lines(dir, c(paste0("PREFIX ", dir, "/qc_"), "PROCESS absent.txt"), "bad.txt")
  run <- main_in_process(c("check", "--operation", "format", bad))
  expect_identical(run$status, 1L)
  expect_true(any(grepl("error: cannot read input 'absent.txt'", run$stderr, fixed = TRUE)))
  run <- main_in_process(c("check", "--operation", "nope", bad))
  expect_identical(run$status, 2L)
})
