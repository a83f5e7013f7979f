# The library's progress line (percentage of the file read, lines per
# second, time left) is drawn on the console over long passes, and only
# where a person watches: an interactive session whose messages are not
# sunk into a file, or the talvenor command with its messages on a terminal.
# Never when quiet, in logs, in batch runs or in worker processes.
# options(talvenor.interactive = TRUE) forces it on (FALSE: off), for tests
# and for front ends that R does not see as interactive.

progress_wanted <- function(quiet) {
  if (isTRUE(quiet)) return(FALSE)
  forced <- getOption("talvenor.interactive")
  if (is.logical(forced) && length(forced) == 1L && !is.na(forced)) return(forced)
  if (isTRUE(getOption("talvenor.cli"))) return(isatty(stderr()))
  interactive() && sink.number(type = "message") == 2L
}

# Evaluates `expr` (a library call) with the progress line allowed or not.
with_progress <- function(quiet, expr) {
  old <- options(talvenor.progress_line = progress_wanted(quiet))
  on.exit(options(old), add = TRUE)
  expr
}
