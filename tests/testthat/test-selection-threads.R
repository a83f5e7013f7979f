# Selection and sampling give the same bytes (outputs, console, failures)
# for every thread count. The inputs are long enough for several blocks of
# lines, with long lines among them, so that lines end on both sides of the
# reader's and the blocks' boundaries.

thr_write <- function(path, lines, terminator = "\n", last_newline = TRUE) {
  text <- paste0(paste(lines, collapse = terminator), if (last_newline) terminator else "")
  con <- if (grepl("\\.gz$", path)) gzfile(path, "wb") else file(path, "wb")
  writeChar(text, con, eos = NULL, useBytes = TRUE)
  close(con)
  path
}

# Every output file of `dir` whose name starts with `prefix`, as bytes, the
# console text, the failure's text and R's generator state afterwards.
thr_run <- function(run, dir, prefix, threads) {
  unlink(list.files(dir, paste0("^", prefix), full.names = TRUE))
  set.seed(5)
  failure <- NULL
  console <- utils::capture.output(
    failure <- tryCatch({
      run(threads)
      NULL
    }, error = library_text), type = "message")
  files <- sort(list.files(dir, paste0("^", prefix), full.names = TRUE))
  # the elapsed time is the one line that may differ
  console <- grep(" done in [0-9.]+ s$", console, value = TRUE, invert = TRUE)
  list(files = basename(files),
       bytes = lapply(files, function(f) readBin(f, "raw", file.size(f))),
       console = console, failure = failure, seed = .Random.seed)
}

thr_expect_same <- function(run, dir, prefix, label, threads = c(2, 3, 8)) {
  serial <- thr_run(run, dir, prefix, 1)
  for (t in threads) {
    expect_identical(thr_run(run, dir, prefix, t), serial, label = paste(label, "with", t, "threads"))
  }
  serial
}

# n markers on chromosomes 1 to 4 (sorted), every 997th line carrying a long
# text column; p-values with ties and a few NA.
thr_gwas_rows <- function(n) {
  k <- seq_len(n)
  chr <- sort(rep(1:4, length.out = n))
  p <- ifelse(k %% 53 == 0, "NA", sprintf("%.3g", ((k * 7919) %% 10007 + 1) / 10008))
  note <- ifelse(k %% 997 == 0, strrep("x", 70000), "n")
  sprintf("rs%d\t%d\t%d\t%s\t%s", k, chr, k * 10, p, note)
}

thr_ld_lines <- function(n, chr) {
  members <- which(sort(rep(1:4, length.out = n)) == chr)
  first <- members[seq(1, length(members), by = 2)]
  second <- pmin(first + 1 + first %% 5, max(members))
  sprintf("rs%d rs%d %.2f", first, second, ((first * 31) %% 100) / 100)
}

test_that("selection writes the same bytes and counts for 1, 2, 3 and 8 threads", {
  dir <- tempfile("thr")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  n <- 30000
  rows <- thr_gwas_rows(n)
  for (chr in 1:3) thr_write(file.path(dir, sprintf("ld%d.txt", chr)), thr_ld_lines(n, chr))
  cases <- list(
    list(name = "LF", file = "gwa.txt"),
    list(name = "CR-LF, no last terminator", file = "gwa.txt", terminator = "\r\n",
         last_newline = FALSE),
    list(name = "gzip input", file = "gwa.txt.gz"))
  for (case in cases) {
    unlink(file.path(dir, c("gwa.txt", "gwa.txt.gz")))
    input <- thr_write(file.path(dir, case$file), c("SNP\tCHR\tPOS\tP\tNOTE", rows),
                       terminator = if (is.null(case$terminator)) "\n" else case$terminator,
                       last_newline = !identical(case$last_newline, FALSE))
    script <- sel_script(dir, c(
      "MARKER SNP", "PVALUE P", "LD 0.3", paste("PREFIX", file.path(dir, "sel_")),
      sprintf("LD_FILE %d %s", 1:3, file.path(dir, sprintf("ld%d.txt", 1:3))),
      paste("PROCESS", input)))
    serial <- thr_expect_same(function(t) select_independent(script, threads = t), dir, "sel_",
                              case$name)
    expect_null(serial$failure, label = case$name)
    expect_gt(length(serial$bytes[[1]]), 100000)
    counts <- grep("^[0-9]+ [0-9]+$", serial$console, value = TRUE)
    # before and after per chromosome; chromosome 4 has no LD file
    expect_length(counts, 8)
    expect_identical(counts[7], counts[8])
    expect_false(identical(counts[1], counts[2]))
  }
})

test_that("a gzip output's compressors share the thread count with the selection pass", {
  dir <- tempfile("thr")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  n <- 30000
  for (chr in 1:3) thr_write(file.path(dir, sprintf("ld%d.txt", chr)), thr_ld_lines(n, chr))
  input <- thr_write(file.path(dir, "gwa.txt"), c("SNP\tCHR\tPOS\tP\tNOTE", thr_gwas_rows(n)))
  commands <- c("MARKER SNP", "PVALUE P", "LD 0.3",
                sprintf("LD_FILE %d %s", 1:3, file.path(dir, sprintf("ld%d.txt", 1:3))))
  folders <- threads_expect_gzip_share(select_independent, dir, commands, input)
  expect_identical(threads_read_lines(file.path(folders[2], "out_named.txt.gz")),
                   threads_read_lines(file.path(folders[1], "out_gwa.txt")))
})

test_that("a failing line or LD file stops selection alike for every thread count", {
  dir <- tempfile("thr")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  n <- 30000
  rows <- thr_gwas_rows(n)
  for (chr in 1:3) thr_write(file.path(dir, sprintf("ld%d.txt", chr)), thr_ld_lines(n, chr))
  bad_ld <- thr_ld_lines(n, 2)
  bad_ld[2000] <- "rs1 rs2 high"
  thr_write(file.path(dir, "ld2_bad.txt"), bad_ld)
  broken <- list(
    list(name = "short line", rows = replace(rows, 12345, "rs12345\t2\t10"),
         expected = "Line 12346 in 'gwa.txt'"),
    list(name = "empty line", rows = replace(rows, 20001, ""), expected = "20002"),
    list(name = "bad p-value", rows = replace(rows, 9000, "rs9000\t2\t10\tsmall\tn"),
         expected = "small"),
    list(name = "bad LD value", rows = rows, ld2 = "ld2_bad.txt", expected = "high"),
    # a repeated marker is found after the pass; it counts only before the failing line
    list(name = "repeat, then a bad p-value",
         rows = replace(replace(rows, 5000, rows[100]), 20000, "rs20000\t3\t10\ttiny\tn"),
         expected = "Method name  : process_data()", absent = "tiny"),
    list(name = "bad p-value, then a repeat",
         rows = replace(replace(rows, 3000, "rs3000\t1\t10\ttiny\tn"), 25000, rows[24000]),
         expected = "'tiny' value"))
  for (case in broken) {
    input <- thr_write(file.path(dir, "gwa.txt"), c("SNP\tCHR\tPOS\tP\tNOTE", case$rows))
    ld <- file.path(dir, c("ld1.txt", if (is.null(case$ld2)) "ld2.txt" else case$ld2, "ld3.txt"))
    script <- sel_script(dir, c(
      "MARKER SNP", "PVALUE P", "LD 0.3", paste("PREFIX", file.path(dir, "sel_")),
      sprintf("LD_FILE %d %s", 1:3, ld), paste("PROCESS", input)))
    serial <- thr_expect_same(function(t) select_independent(script, threads = t), dir, "sel_",
                              case$name, threads = c(2, 8))
    expect_match(serial$failure, case$expected, fixed = TRUE, label = case$name)
    if (!is.null(case$absent)) expect_no_match(serial$failure, case$absent, fixed = TRUE)
    if (!is.null(case$ld2)) {
      # the first chromosome's counts, then the failing one's count before pruning
      expect_length(grep("^[0-9]+ [0-9]+$", serial$console), 3)
    }
  }
})

thr_study_rows <- function(n, study) {
  k <- seq_len(n)
  id <- ifelse((k + study) %% 19 == 0, sprintf("s%d_%d", study, k), sprintf("rs%d", k))
  eaf <- sprintf("%.3f", ((k * (study + 3)) %% 997) / 997)
  info <- ifelse(k %% 11 == 0, "0.1", "0.9")
  note <- ifelse(k %% 997 == 0, strrep("y", 70000), "n")
  sprintf("%s\t%s\t%s\t%s", id, eaf, info, note)
}

test_that("sampling writes the same files and draws for 1, 2, 3 and 8 threads", {
  dir <- tempfile("thr")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  n <- 30000
  header <- "SNP\tEAF\tINFO\tNOTE"
  files <- c(thr_write(file.path(dir, "a.txt"), c(header, thr_study_rows(n, 1))),
             thr_write(file.path(dir, "b.txt"), c(header, thr_study_rows(n, 2)),
                       terminator = "\r\n", last_newline = FALSE),
             thr_write(file.path(dir, "c.txt.gz"), c(header, thr_study_rows(n, 3))))
  script <- sel_script(dir, c("MARKER SNP", "FREQLABEL EAF", "IMP_QUALITY INFO", "SEPARATOR TAB",
                              paste("PREFIX", file.path(dir, "re")), paste("PROCESS", files)))
  serial <- thr_expect_same(function(t) sample_common_markers(script, threads = t), dir, "re",
                            "three studies")
  expect_null(serial$failure)
  expect_length(serial$files, 12)
  # a.txt holds 1000 drawn lines in each group
  expect_equal(length(strsplit(rawToChar(serial$bytes[[match("re_ALL_a.txt", serial$files)]]),
                               "\n")[[1]]), 1001)

  # an empty line in the middle of the second study, a ragged one in the third
  thr_write(file.path(dir, "b.txt"), c(header, replace(thr_study_rows(n, 2), 15000, "")))
  serial <- thr_expect_same(function(t) sample_common_markers(script, threads = t), dir, "re",
                            "empty line", threads = c(2, 8))
  expect_match(serial$failure, "15001", fixed = TRUE)
  thr_write(file.path(dir, "b.txt"), c(header, thr_study_rows(n, 2)))
  thr_write(file.path(dir, "c.txt.gz"),
            c(header, replace(thr_study_rows(n, 3), 22222, "rs22222\t0.5")))
  serial <- thr_expect_same(function(t) sample_common_markers(script, threads = t), dir, "re",
                            "ragged line", threads = c(2, 8))
  expect_match(serial$failure, "22223", fixed = TRUE)
})
