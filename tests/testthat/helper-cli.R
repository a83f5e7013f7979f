# Fixtures of the command-line and worker tests.

cli_has_operation <- function(name) {
  exists(name, envir = asNamespace("talvenor"), mode = "function", inherits = FALSE)
}

# A fresh directory holding the bundled example cohorts and script; it is the
# working directory until the calling test ends.
cli_example_dir <- function(env = parent.frame()) {
  dir <- tempfile("cli")
  dir.create(dir)
  examples <- list.files(system.file("extdata", package = "talvenor"), full.names = TRUE)
  file.copy(examples, dir)
  old <- setwd(dir)
  do.call(on.exit, list(bquote({
    setwd(.(old))
    unlink(.(dir), recursive = TRUE)
  }), add = TRUE), envir = env)
  dir
}

# Runs the installed shell command; returns its status and both streams.
run_talvenor <- function(args) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(system.file("bin", "talvenor", package = "talvenor")), args),
                    stdout = out, stderr = err)
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# talvenor_main() in this process, with what it writes to stdout and stderr.
main_in_process <- function(args) {
  status <- NULL
  stderr_lines <- NULL
  stdout_lines <- utils::capture.output(
    stderr_lines <- utils::capture.output(status <- talvenor_main(args), type = "message"))
  list(status = status, stdout = stdout_lines, stderr = stderr_lines)
}

# Every output file of a run, read as bytes, keyed by name. Report dates are
# the only lines allowed to differ between runs.
output_bytes <- function(dir, pattern) {
  files <- sort(list.files(dir, pattern = pattern, recursive = TRUE))
  stats::setNames(lapply(files, function(f) {
    bytes <- readBin(file.path(dir, f), "raw", file.info(file.path(dir, f))$size)
    if (!grepl("\\.(txt|csv|html)$", f)) return(bytes)
    text <- rawToChar(bytes)
    gsub("[A-Z][a-z]{2} [A-Z][a-z]{2} +[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}", "<date>",
         text)
  }), files)
}
