# The progress line over long passes: shown only where a person watches,
# redrawn in place and cleared at the end of the pass.

# Everything one run writes to the message stream (the library's progress
# line and the package's messages alike), as one string.
progress_run <- function(code, interactive = NULL, delay = 0) {
  old <- options(talvenor.interactive = interactive, talvenor.progress_delay = delay)
  on.exit(options(old))
  paste(utils::capture.output(code, type = "message"), collapse = "\n")
}

# The pass asks for its line every 65536 lines: a file of 70000 lines asks once.
progress_fixture <- function() {
  dir <- tempfile("progress_")
  dir.create(dir)
  n <- 70000
  lines <- c("SNPID\tCHR\tPOS\tP",
             sprintf("rs%d\t%d\t%d\t%.4f", seq_len(n), 1 + seq_len(n) %% 22, seq_len(n) * 100,
                     (seq_len(n) %% 997 + 0.5) / 997))
  writeLines(lines, file.path(dir, "progress.txt"))
  writeLines(c("SEPARATOR TAB", "MARKER SNPID", "CHR CHR", "POSITION POS", "PVALUE P",
               paste0("PREFIX ", dir, "/out_"), paste0("PROCESS ", dir, "/progress.txt")),
             file.path(dir, "script.txt"))
  dir
}

test_that("a watched run draws the progress line and clears it before the summary", {
  dir <- progress_fixture()
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "script.txt")
  runs <- list(
    quality_check = function() quality_check(script, plots = FALSE, combined = FALSE),
    format_gwas = function() format_gwas(script))
  for (operation in names(runs)) {
    text <- progress_run(runs[[operation]](), interactive = TRUE)
    drawn <- regmatches(text, regexpr("\rtalvenor: progress\\.txt  [^\r]*", text))
    expect_length(drawn, 1)
    expect_match(drawn, "^\rtalvenor: progress\\.txt  [0-9]+%, 65.5k lines, [0-9.]+[kM]? lines/s, ",
                 info = operation)
    # drawn in place, then blanked over its own length before the next message
    expect_match(text, paste0("\r {", nchar(drawn) - 1, "}\r"), info = operation)
    expect_lt(regexpr("\r {2,}\r", text), regexpr("done in", text))
    expect_null(getOption("talvenor.progress_line"))
  }
})

test_that("no progress line when quiet, in a batch run, or when turned off", {
  dir <- progress_fixture()
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "script.txt")
  cases <- list(
    quiet = list(interactive = TRUE, run = function() quality_check(script, plots = FALSE,
                                                                    combined = FALSE, quiet = TRUE)),
    batch = list(interactive = NULL, run = function() quality_check(script, plots = FALSE,
                                                                    combined = FALSE)),
    off = list(interactive = FALSE, run = function() format_gwas(script)),
    # the shell command with its messages in a file, not on a terminal
    cli_log = list(interactive = NULL, run = function() talvenor_main(c("format", script))))
  for (name in names(cases)) {
    text <- progress_run(cases[[name]]$run(), interactive = cases[[name]]$interactive)
    expect_false(grepl("\r", text, fixed = TRUE), info = name)
    if (name != "quiet") expect_match(text, "done in", info = name)
  }
})
