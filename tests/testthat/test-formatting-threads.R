# format_gwas writes the same bytes, figures and failures for every thread
# count. The files are long enough for several blocks of lines, with long
# lines among them, so that lines end on both sides of the blocks' and the
# readers' boundaries.

threads_formatting_lines <- function(n = 30000) {
  x <- formatting_data(n, seed = 23)
  x$NOTE <- threads_long_notes(n)
  c(paste(names(x), collapse = "\t"), do.call(paste, c(unname(as.list(x)), sep = "\t")))
}

test_that("formatting writes the same bytes and figures for 1, 2, 3 and 8 threads", {
  dir <- formatting_dir()
  lines <- threads_formatting_lines()
  gc_on <- c(formatting_columns, "GENOMICCONTROL ON")
  cases <- list(
    list(name = "lambda estimated, LF", file = "in.txt", commands = gc_on),
    list(name = "lambda estimated, CR-LF, no last terminator", file = "in.txt",
         commands = gc_on, terminator = "\r\n", last_newline = FALSE),
    list(name = "gzip input and output", file = "in.txt.gz", commands = gc_on),
    list(name = "lambda given, columns ordered", file = "in.txt",
         commands = c(formatting_columns, "GENOMICCONTROL 1.12", "ORDER ON")),
    list(name = "no genomic control, no filter", file = "in.txt",
         commands = c(formatting_columns, "HQ_SNP 0 0")))
  for (case in cases) {
    input <- threads_write(file.path(dir, case$file), lines,
                           terminator = if (is.null(case$terminator)) "\n" else case$terminator,
                           last_newline = !identical(case$last_newline, FALSE))
    run <- threads_script_run(format_gwas, dir, case$commands, input)
    output <- file.path(dir, paste0("out_", case$file))
    serial <- threads_outcome(run, output, 1, timing = c("lambda_seconds", "seconds"))
    expect_null(serial$failure, label = case$name)
    expect_gt(length(serial$files[[1]]), 1e6)
    expect_gt(serial$value$lines_written, 20000)
    for (threads in c(2, 3, 8)) {
      expect_identical(threads_outcome(run, output, threads,
                                       timing = c("lambda_seconds", "seconds")),
                       serial, label = paste(case$name, "with", threads, "threads"))
    }
  }
  # the compressed output is one that gzip readers take whole
  header <- local({
    con <- gzfile(file.path(dir, "out_in.txt.gz"))
    on.exit(close(con))
    readLines(con, n = 1)
  })
  expect_identical(header, "SNP\tCHR\tPOS\tA1\tA2\tBETA\tSE\tP\tFREQ\tN\tIMPQ\tNOTE\tSE_gc\tP_gc\tN_effective")
})

test_that("a gzip output's compressors share the thread count with the pass that feeds them", {
  dir <- formatting_dir()
  input <- threads_write(file.path(dir, "in.txt"), threads_formatting_lines())
  folders <- threads_expect_gzip_share(format_gwas, dir, c(formatting_columns, "GENOMICCONTROL 1.12"),
                                       input)
  expect_identical(threads_read_lines(file.path(folders[2], "out_named.txt.gz")),
                   threads_read_lines(file.path(folders[1], "out_in.txt")))
})

test_that("a bad line fails with the same text and line for every thread count", {
  dir <- formatting_dir()
  lines <- threads_formatting_lines()
  gc_on <- c(formatting_columns, "GENOMICCONTROL ON")
  # data lines in the middle of the second and the third block
  cases <- list(
    list(name = "empty line, lambda pass", line = 12346, text = "", commands = gc_on),
    list(name = "empty line, output pass", line = 20002, text = "",
         commands = formatting_columns),
    list(name = "no p-value, lambda pass", line = 17001, text = "rs1\t1\t10\tA\tG\t0.1\t0.1",
         commands = gc_on))
  for (case in cases) {
    broken <- replace(lines, case$line, case$text)
    input <- threads_write(file.path(dir, "in.txt"), broken)
    run <- threads_script_run(format_gwas, dir, case$commands, input)
    output <- file.path(dir, "out_in.txt")
    serial <- threads_outcome(run, output, 1)
    expect_match(serial$failure, paste0("\\b", case$line, "\\b"), label = case$name)
    for (threads in c(2, 8)) {
      expect_identical(threads_outcome(run, output, threads), serial,
                       label = paste(case$name, "with", threads, "threads"))
    }
  }
})
