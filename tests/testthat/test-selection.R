library(talvenor)

test_that("pruning keeps M1 and M3, chromosomes without LD file keep all, lines are copied", {
  dir <- tempfile("sel")
  dir.create(dir)
  # CRLF endings and a trailing tab on one line: copied as read, ended by LF.
  writeBin(charToRaw(paste0(
    "MARKER\tCHR\tPOS\tPVALUE\r\n",
    "M1\t1\t10\t1e-8\r\n",
    "M2\t1\t20\t1e-5\r\n",
    "M4\t2\t40\t0.5\r\n",
    "M3\t1\t30\t0.01\r\n",
    "M5\t1\t50\tNA\r\n",
    "M6\t1\t60\tnan\r\n",
    "M7\tX\t70\t0.2\r\n")), file.path(dir, "gwa.txt"))
  sel_write_lines(c("M1 M2 0.9", "M2 M3 0.9", "M3 M5 0.9", "M3 M6 0.9"),
                  file.path(dir, "ld1.txt"))
  script <- sel_script(dir, c(
    paste("PREFIX", file.path(dir, "sel_")),
    paste("LD_FILE 1", file.path(dir, "ld1.txt")),
    paste("PROCESS", file.path(dir, "gwa.txt"))))

  out <- capture.output(counts <- select_independent(script, quiet = TRUE))
  expect_length(out, 0)
  expect_equal(counts$chromosome, c("1", "2", "X"))
  expect_equal(counts$before, c(3, 1, 1))
  expect_equal(counts$after, c(2, 1, 1))
  expect_equal(counts$output, rep(file.path(dir, "sel_gwa.txt"), 3))
  expect_identical(readBin(file.path(dir, "sel_gwa.txt"), "raw", 1000), charToRaw(paste0(
    "MARKER\tCHR\tPOS\tPVALUE\n", "M1\t1\t10\t1e-8\n", "M4\t2\t40\t0.5\n",
    "M3\t1\t30\t0.01\n", "M7\tX\t70\t0.2\n")))

  # Without quiet the library's progress lines and the summary are messages.
  out <- capture.output(select_independent(script), type = "message")
  expect_equal(grep("^[0-9X]+ [0-9]+$", out, value = TRUE),
               c("1 3", "1 2", "2 1", "2 1", "X 1", "X 1"))
  expect_true(any(grepl(": 5 markers read, 4 independent kept$", out)))
  expect_identical(capture.output(select_independent(script, quiet = TRUE), type = "message"),
                   character())
})

test_that("ties go to the first name; an LD value at the threshold counts, one below does not", {
  dir <- tempfile("sel")
  dir.create(dir)
  sel_write_lines(c("SNP CHR P", "b 1 0.001", "a 1 0.001", "c 1 0.5", "d 1 0.6", "e 1 0.7"),
                  file.path(dir, "gwa.txt"))
  # a-b tie: a wins. c-d at the threshold within the tolerance: LD. d-e below.
  sel_write_lines(c("a b 0.2", "c d 0.19999999999", "d e 0.1999"), file.path(dir, "ld.txt"))
  script <- sel_script(dir, c(
    "MARKER SNP", "PVALUE P", "LD 0.2",
    paste("PREFIX", file.path(dir, "out_")),
    paste("LD_FILE 1", file.path(dir, "ld.txt")),
    paste("PROCESS", file.path(dir, "gwa.txt"))))
  capture.output(select_independent(script, quiet = TRUE))
  expect_equal(readLines(file.path(dir, "out_gwa.txt")),
               c("SNP CHR P", "a 1 0.001", "c 1 0.5", "e 1 0.7"))
})

test_that("generated chromosomes keep what the literal greedy rule keeps", {
  set.seed(20261221)
  dir <- tempfile("sel")
  dir.create(dir)
  threshold <- 0.3
  chromosomes <- list(sel_generate_chromosome("1", 1200, 3000),
                      sel_generate_chromosome("2", 800, 2500),
                      sel_generate_chromosome("10", 600, 300),
                      sel_generate_chromosome("MT", 50, 0))
  rows <- do.call(rbind, lapply(chromosomes, function(ch) {
    data.frame(marker = ch$markers, chr = ch$chr, p = sel_number(ch$p), stringsAsFactors = FALSE)
  }))
  rows <- rows[sample(nrow(rows)), ]
  rows$p[sample(nrow(rows), 40)] <- "NA"
  lines <- paste(rows$marker, rows$chr, rows$p, sep = "\t")
  sel_write_lines(c("MARKER\tCHR\tPVALUE", lines), file.path(dir, "gwa.txt.gz"))

  usable <- rows$p != "NA"
  expected <- character()
  for (ch in chromosomes) {
    here <- rows[usable & rows$chr == ch$chr, ]
    p <- as.numeric(here$p)
    pairs <- ch$pairs
    if (nrow(pairs) > 0) {
      sel_write_lines(paste(pairs$a, pairs$b, sel_number(pairs$ld)),
                      file.path(dir, paste0("ld_", ch$chr, ".txt")))
      sel_write_lines(c("SNP_A,SNP_B,R2", paste(pairs$a, pairs$b, sel_number(pairs$ld), sep = ",")),
                      file.path(dir, paste0("ldh_", ch$chr, ".csv.gz")))
      in_ld <- !is.nan(pairs$ld) &
        !mapply(sel_definitely_less, pairs$ld, threshold) &
        pairs$a %in% here$marker & pairs$b %in% here$marker
      kept <- sel_reference_prune(here$marker, p, pairs[in_ld, ])
    } else {
      kept <- here$marker
    }
    expected <- c(expected, paste(ch$chr, kept))
  }
  expected_lines <- lines[paste(rows$chr, rows$marker) %in% expected & usable]

  with_ld <- Filter(function(ch) nrow(ch$pairs) > 0, chromosomes)
  headerless <- sel_script(dir, c(
    paste("PREFIX", file.path(dir, "plain_")), "LD 0.3",
    vapply(with_ld, function(ch) paste("LD_FILE", ch$chr, file.path(dir, paste0("ld_", ch$chr, ".txt"))), ""),
    paste("PROCESS", file.path(dir, "gwa.txt.gz"))))
  counts <- select_independent(headerless, quiet = TRUE)
  output <- file.path(dir, "plain_gwa.txt.gz")
  expect_true(sel_is_gzip(output))
  expect_identical(sel_read_output(output), c("MARKER\tCHR\tPVALUE", expected_lines))
  expect_equal(sum(counts$after), length(expected))
  expect_equal(sum(counts$before), sum(usable))

  with_header <- sel_script(dir, c(
    paste("PREFIX", file.path(dir, "header_")), "LD 0.3", "LD_MARKER snp_a snp_b", "LD_VALUE r2",
    vapply(with_ld, function(ch) paste("LD_FILE", ch$chr, file.path(dir, paste0("ldh_", ch$chr, ".csv.gz"))), ""),
    paste("PROCESS", file.path(dir, "gwa.txt.gz"))))
  select_independent(with_header, quiet = TRUE)
  expect_identical(sel_read_output(file.path(dir, "header_gwa.txt.gz")),
                   c("MARKER\tCHR\tPVALUE", expected_lines))
})

test_that("bad input gives the catalogue error", {
  dir <- tempfile("sel")
  dir.create(dir)
  gwa <- function(...) sel_write_lines(c("MARKER\tPVALUE\tCHR", ...), file.path(dir, "gwa.txt"))
  ld <- function(...) sel_write_lines(c(...), file.path(dir, "ld.txt"))
  # Separators are given, so that the detection does not see the faults first.
  run <- function(extra = character(), detect = FALSE) {
    if (!detect) extra <- c("SEPARATOR TAB", "LD_FILE_SEPARATOR WHITESPACE", extra)
    script <- sel_script(dir, c(extra, paste("PREFIX", file.path(dir, "o_")),
                                paste("LD_FILE 1", file.path(dir, "ld.txt")),
                                paste("PROCESS", file.path(dir, "gwa.txt"))))
    err <- tryCatch({
      capture.output(select_independent(script, quiet = TRUE))
      NULL
    }, talvenor_error = function(e) library_text(e))
    expect_false(is.null(err))
    err
  }
  cases <- list(
    list(gwa = c("a\t0.1\t1", "b\t0.2\t2", "a\t0.3\t1"), ld = "a b 0.5",
         expect = c("\nException.\nClass name   : Selector\nMethod name  : process_data()",
                    "Error while reading 'gwa.txt' file.")),
    list(gwa = c("a\t0.1\t1", "", "b\t0.2\t1"), ld = "a b 0.5",
         expect = c("Line 3 is empty in 'gwa.txt' file.", "Error while reading 'gwa.txt' file.")),
    list(gwa = c("a\t0.1\t1", "b\t1"), ld = "a b 0.5",
         expect = "Line 3 in 'gwa.txt' file contains less columns (2) than expected (3)."),
    list(gwa = c("a\t0.1\t1\tx"), ld = "a b 0.5",
         expect = "Line 2 in 'gwa.txt' file contains more columns (4) than expected (3)."),
    list(gwa = c("a\t0.1x\t1"), ld = "a b 0.5",
         expect = "Error while parsing '0.1x' value in 'PVALUE' column on line 2 to an integer."),
    list(gwa = c("a\t\t1"), ld = "a b 0.5",
         expect = "Error while parsing '' value in 'PVALUE' column on line 2"),
    list(gwa = c("a\t0.1\t1", "b\t0.2\t1"), ld = c("a b 0.5", "a b high", "a b 0.1"),
         expect = c("Error while parsing 'high' value in 'LD_VALUE' column on line 2",
                    "ld.txt' file.\nClass name   : Selector\nMethod name  : process_ld_data()")),
    list(gwa = c("a\t0.1\t1", "b\t0.2\t1"), ld = c("a b 0.5", "", "a b 0.1"),
         expect = c("Line 2 is empty in '", "ld.txt' file.")),
    list(gwa = c("a\t0.1\t1", "b\t0.2\t1"), ld = c("a b 0.5", "a b", "a b 0.1"),
         expect = c("Line 2 in '", "ld.txt' file contains less columns (2) than expected (3)."))
  )
  for (case in cases) {
    gwa(case$gwa)
    ld(case$ld)
    message <- run()
    for (part in case$expect)
      expect_match(message, part, fixed = TRUE, info = paste(case$gwa, collapse = "|"))
  }

  # A headerless LD file must use one separator throughout.
  gwa("a\t0.1\t1", "b\t0.2\t1")
  ld("a b 0.5", "a\tb\t0.5", "a\tb\t0.1")
  expect_match(run(detect = TRUE),
               "\nException.\nClass name   : Selector\nMethod name  : process_ld_header()",
               fixed = TRUE)

  # Missing columns, in the order MARKER, CHR, PVALUE; an LD header column.
  sel_write_lines(c("SNP\tCHR\tP", "a\t1\t0.1"), file.path(dir, "gwa.txt"))
  ld("a b 0.5")
  expect_match(run(), "Column 'MARKER' is missing in the header of 'gwa.txt' file.", fixed = TRUE)
  expect_match(run("MARKER SNP"), "Column 'PVALUE' is missing", fixed = TRUE)
  ld("A B VALUE", "a b 0.5")
  expect_match(run(c("MARKER SNP", "PVALUE P", "LD_MARKER A B", "LD_VALUE R2")),
               "Column 'R2' is missing in the header of '.*ld.txt' file.")
  sel_write_lines(character(), file.path(dir, "gwa.txt"))
  expect_match(run(), "Error while reading", fixed = TRUE)
})

test_that("an output that would overwrite its input is refused; a header alone is no error", {
  dir <- tempfile("sel")
  dir.create(dir)
  input <- sel_write_lines(c("MARKER CHR PVALUE", "a 1 0.1", "b 1 0.2"), file.path(dir, "gwa.txt"))
  sel_write_lines("a b 0.9", file.path(dir, "ld.txt"))
  script <- sel_script(dir, c(paste0("PREFIX ", dir, "/"),
                              paste("LD_FILE 1", file.path(dir, "ld.txt")),
                              paste("PROCESS", input)))
  expect_error(select_independent(script, quiet = TRUE),
               "The 'PREFIX' argument has an invalid value.", fixed = TRUE,
               class = "talvenor_error")
  expect_equal(readLines(input), c("MARKER CHR PVALUE", "a 1 0.1", "b 1 0.2"))
  # Nor may it overwrite an LD file (read before the output is written).
  ld_named_like_output <- sel_write_lines("a b 0.9", file.path(dir, "o_gwa.txt"))
  script <- sel_script(dir, c(paste("PREFIX", file.path(dir, "o_")),
                              paste("LD_FILE 1", ld_named_like_output),
                              paste("PROCESS", input)))
  expect_error(select_independent(script, quiet = TRUE),
               "The 'PREFIX' argument has an invalid value.", fixed = TRUE,
               class = "talvenor_error")
  expect_equal(readLines(ld_named_like_output), "a b 0.9")

  sel_write_lines("MARKER CHR PVALUE", input)
  script <- sel_script(dir, c(paste("PREFIX", file.path(dir, "o_")),
                              paste("LD_FILE 1", file.path(dir, "ld.txt")),
                              "SEPARATOR WHITESPACE", paste("PROCESS", input)))
  counts <- select_independent(script, quiet = TRUE)
  expect_equal(nrow(counts), 0)
  expect_equal(readLines(file.path(dir, "o_gwa.txt")), "MARKER CHR PVALUE")
})

test_that("the entry point checks its argument", {
  expect_error(.Call("perform_snps_independization", NULL, PACKAGE = "talvenor"),
               "The external Descriptor pointer argument is NULL.", fixed = TRUE)
  expect_error(.Call("perform_snps_independization", "x", PACKAGE = "talvenor"),
               "The external Descriptor pointer argument has an incorrect type.", fixed = TRUE)
})
