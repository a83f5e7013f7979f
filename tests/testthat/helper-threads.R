# Fixtures of the tests that compare thread counts: files written byte by
# byte (line terminators, a missing last one, gzip) and everything a run
# leaves behind.

# Lines joined by `terminator`, raw; ".gz" names, or gzip = TRUE, compressed.
threads_write <- function(path, lines, terminator = "\n", last_newline = TRUE,
                          gzip = grepl("\\.gz$", path)) {
  text <- paste0(paste(lines, collapse = terminator), if (last_newline) terminator else "")
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeChar(text, con, eos = NULL, useBytes = TRUE)
  close(con)
  path
}

# run(threads) of `operation` on a script of `commands`, PREFIX dir/out_ and
# PROCESS input.
threads_script_run <- function(operation, dir, commands, input) {
  script <- file.path(dir, "script.txt")
  writeLines(c(commands, paste0("PREFIX ", file.path(dir, "out_")), paste("PROCESS", input)),
             script)
  function(threads) operation(script, quiet = TRUE, threads = threads)
}

# What run(threads) leaves: its value (without the fields named in `timing`),
# the bytes of each of `files`, or the failure's text.
threads_outcome <- function(run, files, threads, timing = character()) {
  unlink(files)
  value <- NULL
  failure <- tryCatch({
    value <- run(threads)
    NULL
  }, error = conditionMessage)
  if (is.data.frame(value)) value <- value[setdiff(names(value), timing)]
  read <- function(path) if (file.exists(path)) readBin(path, "raw", file.size(path)) else NULL
  list(value = value, files = lapply(files, read), failure = failure)
}

# Every 997th row of a column gets 70000 characters: blocks end on bytes as
# well as on line counts, and long lines cross the readers' buffers.
threads_long_notes <- function(n) ifelse(seq_len(n) %% 997 == 0, strrep("x", 70000), "n")
