test_that("process_script checks its arguments in order", {
  cases <- list(
    list(NULL, "/", "\nThe input script name is NULL."),
    list(1, "/", "\nThe input script name is not a string."),
    list(character(), "/", "\nThe input script name is empty."),
    list(c("a", "b"), "/", "\nThe input script name has multiple values."),
    list("a", NULL, "\nThe path separator is NULL."),
    list("a", 1, "\nThe path separator is not a string."),
    list("a", character(), "\nThe path separator is empty."),
    list("a", c("/", "/"), "\nThe path separator has multiple values."),
    list(" \t ", "/", "\nThe input script name is blank."),
    list("a", "", "\nThe path separator is blank."),
    list("a", "//", "\nThe path separator contains multiple characters."))
  for (case in cases) {
    expect_error(call_native("process_script", case[[1]], case[[2]]), case[[3]], fixed = TRUE)
  }
})

test_that("a script yields one descriptor per PROCESS with sticky settings", {
  script <- write_script(c(
    "# comment", "marker ignored", "MARKER SNP", "PVALUE P 0.05 0.01 # note",
    "SEPARATOR tab", "ORDER ON a b # z", "PREFIX out_", "PROCESS data/f.txt F1",
    "MARKER rs", "LD_VALUE R2", "PROCESS data/g.txt #x"))
  d <- read_script(script, "/")
  expect_length(d, 2)
  first <- as.list(d[[1]])
  second <- as.list(d[[2]])
  expect_s3_class(first, "Descriptor")
  expect_equal(first$name, "f.txt")
  expect_equal(first$path, "data/")
  expect_equal(first$abbreviation, "F1")
  expect_null(second$abbreviation)
  columns <- setNames(first$columns[, 2], first$columns[, 1])
  expect_equal(nrow(first$columns), 17)
  expect_equal(columns[["MARKER"]], "SNP")
  expect_equal(columns[["ALLELE1"]], "ALLELE1")
  expect_equal(setNames(second$columns[, 2], second$columns[, 1])[["MARKER"]], "rs")
  expect_equal(first$thresholds[[1]], "PVALUE")
  expect_equal(first$thresholds[[2]][[1]], c(0.05, 0.01))
  expect_equal(first$reordered_columns, c("a", "b"))
  properties <- setNames(second$properties[, 2], second$properties[, 1])
  expect_equal(properties[["SEPARATOR"]], "TABULATION")
  expect_equal(properties[["LD_MARKER1"]], "LD_MARKER1")
  expect_equal(properties[["LD_VALUE"]], "R2")
})

test_that("bad scripts give the catalogue error, never a crash", {
  dir <- tempfile("bad")
  dir.create(dir)
  empty <- file.path(dir, "empty.txt")
  file.create(empty)
  junk <- file.path(dir, "junk.bin")
  set.seed(3)
  writeBin(as.raw(sample(0:255, 5000, replace = TRUE)), junk)
  compressed <- file.path(dir, "script.gz")
  connection <- gzfile(compressed, "w")
  writeLines(c("PREFIX x", "PROCESS f.txt"), connection)
  close(connection)
  one_byte <- file.path(dir, "one")
  writeBin(as.raw(65), one_byte)

  expect_error(read_script(file.path(dir, "missing.txt")), "Error while opening '.*missing.txt' file",
               class = "talvenor_error")
  expect_error(read_script(dir), "Error while reading '.*' file.", class = "talvenor_error")
  for (script in c(empty, junk, compressed, one_byte)) {
    expect_error(read_script(script), "input script does not contain input file names",
                 class = "talvenor_error")
  }
  error <- tryCatch(read_script(write_script("SEPARATOR PIPE")), talvenor_error = identity)
  expect_identical(conditionMessage(error),
                   "The specified 'PIPE' value for the SEPARATOR command is not supported.")
  expect_match(library_text(error),
               "The specified 'PIPE' value for the SEPARATOR command is not supported.\nClass name   : Descriptor",
               fixed = TRUE)
})

test_that("a line longer than the read buffer is parsed in pieces", {
  long <- paste0("MARKER ", strrep("x", 20 * 1024 * 1024))
  script <- write_script(c(long, "PREFIX p_", "PROCESS f.txt"))
  d <- read_script(script)
  columns <- as.list(d[[1]])$columns
  marker <- columns[columns[, 1] == "MARKER", 2]
  expect_equal(nchar(marker), 16777216 - 7)  # the first piece holds the command
})
