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

# Runs `operation` (as threads_script_run) on `input` and on a copy of it
# named *.gz, which asks for a gzip output (the reader goes by the content,
# so both runs read the same plain text on the same threads), at 2, 4 and 8
# threads: the output's compressors share the count with the pass instead of
# adding to it. Returns the folders of the plain and the gzip outputs.
threads_expect_gzip_share <- function(operation, dir, commands, input) {
  named <- file.path(dir, "named.txt.gz")
  file.copy(input, named, overwrite = TRUE)
  folders <- file.path(dir, c("plain", "gzip"))
  for (folder in folders) dir.create(folder)
  plain <- threads_script_run(operation, folders[1], commands, input)
  gzip <- threads_script_run(operation, folders[2], commands, named)
  for (threads in c(2, 4, 8)) {
    plain_peak <- threads_peak_of(function() plain(threads))
    gzip_peak <- threads_peak_of(function() gzip(threads))
    # workers and the reading thread beside the caller, compressors or not
    expect_lte(gzip_peak, threads + 1, label = paste("gzip output at", threads, "threads"))
    expect_lte(gzip_peak, plain_peak, label = paste("gzip output at", threads, "threads"))
  }
  folders
}

# The most library threads that ran at once during run().
threads_peak_of <- function(run) {
  threads_peak()
  run()
  threads_peak()
}

# The text lines of a plain or gzip file.
threads_read_lines <- function(path) {
  con <- if (grepl("\\.gz$", path)) gzfile(path) else file(path)
  on.exit(close(con))
  readLines(con)
}
