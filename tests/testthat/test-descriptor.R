descriptor_list <- function() {
  script <- write_script(c("MAF 0.01 0.05", "RENAME P PVAL", "LD_FILE 1 ld1.txt", "PROCESS /data/study1.txt S1"))
  as.list(read_script(script, "/")[[1]])
}

test_that("the list form round-trips into an independent descriptor", {
  form <- descriptor_list()
  form$name <- "ignored.txt"
  rebuilt <- as_descriptor(form)
  again <- as.list(rebuilt)
  expect_equal(again$name, "study1.txt")
  expect_equal(again$path, "/data/")
  form$name <- "study1.txt"
  expect_equal(unclass(again), unclass(form))
  release_descriptor(rebuilt)
  release_descriptor(rebuilt)  # a second release does nothing
  expect_error(as.list(rebuilt), "The external Descriptor pointer argument is NULL.",
               class = "talvenor_error")
})

test_that("structural checks of the list form report their numbers", {
  form <- descriptor_list()
  broken <- function(change) {
    x <- form
    change(x)
  }
  cases <- list(
    list(NULL, 379),
    list(unclass(form), 387),
    list(structure(form, class = c("a", "b")), 393),
    list(structure(form, class = "Other"), 396),
    list(structure(unname(form), class = "Descriptor"), 401),
    list(local({x <- form; x["columns"] <- list(NULL); x}), 433),
    list(local({x <- form; x$columns <- c("a", "b"); x}), 436),
    list(local({x <- form; x$thresholds[[2]][[1]] <- numeric(); x}), 495),
    list(local({x <- form; x$path_separator <- "//"; x}), 552),
    list(local({x <- form; x$full_path <- ""; x}), 545),
    list(local({x <- form; x$full_path <- NULL; x}), 542))
  for (case in cases) {
    expect_error(call_native("Robj2Descriptor", case[[1]]),
                 sprintf("\nMismatch in Descriptor class structure on line %d.", case[[2]]),
                 fixed = TRUE)
  }
  form["renamed_columns"] <- list(NULL)
  expect_s3_class(as_descriptor(form), "talvenor_descriptor")
})

test_that("pointer arguments are checked", {
  expect_error(call_native("Descriptor2Robj", NULL), "\nThe external Descriptor pointer argument is NULL.", fixed = TRUE)
  expect_error(call_native("Descriptor2Robj", 1), "has incorrect type.", fixed = TRUE)
  expect_error(call_native("delete_descriptor", "x"), "has an incorrect type.", fixed = TRUE)
})

test_that("print shows what differs from the defaults", {
  d <- read_script(write_script(c("MARKER SNP", "PREFIX qc_", "PROCESS study.txt S1")))[[1]]
  out <- capture.output(print(d))
  expect_match(out[1], "study.txt")
  expect_true(any(grepl("MARKER=SNP", out)))
  expect_true(any(grepl("PREFIX=qc_", out)))
  expect_false(any(grepl("ALLELE1", out)))
})

test_that("dropped descriptors are released by the garbage collector", {
  script <- write_script(c("PREFIX p", "PROCESS f.txt"))
  for (i in 1:200) read_script(script)
  expect_silent(gc())
})
