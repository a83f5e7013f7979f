# Writes `lines` to a new script file and returns its path.
write_script <- function(lines, dir = tempfile("script")) {
  dir.create(dir, showWarnings = FALSE)
  path <- file.path(dir, "script.txt")
  writeLines(lines, path)
  path
}

call_native <- function(routine, ...) .Call(routine, ..., PACKAGE = "talvenor")

# The library's whole text behind a talvenor_error (its message is one line).
library_text <- function(e) if (is.null(e$trace)) conditionMessage(e) else as.character(e$trace)
