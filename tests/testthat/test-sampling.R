library(talvenor)

smp_study <- function(path, snp, eaf, info, extra = paste0("x", seq_along(snp))) {
  sel_write_lines(c("SNP\tEAF\tINFO\tBETA", paste(snp, eaf, info, extra, sep = "\t")), path)
}

smp_script <- function(dir, files, extra = character()) {
  sel_script(dir, c("MARKER SNP", "FREQLABEL EAF", "IMP_QUALITY INFO", "SEPARATOR TAB", extra,
                    paste("PREFIX", file.path(dir, "re")), paste("PROCESS", files)))
}

# The written files of each group, groups in the order of the result.
smp_outputs <- function(written) {
  split(written$output, factor(written$group, levels = unique(written$group)))
}

smp_markers <- function(path) {
  lines <- sel_read_output(path)[-1]
  sub("\t.*", "", lines)
}

test_that("filter, case-insensitive matching and band boundaries", {
  dir <- tempfile("smp")
  dir.create(dir)
  a <- smp_study(file.path(dir, "a.txt"),
                 c("rs1", "rs2", "rs3", "rs4", "rs5", "rs6", "rs7", "rs8", "rs9", "rs10", "rs11"),
                 c(0.2, 0.01, 0.05, 0.0500001, 0.7, 0.02, 0.3, 0.3, 0.005, "NA", 0.4),
                 c(0.9, 0.9, 0.9, 0.9, 0.9, 0.3, 0.29999999999, 0.29, 0.9, 0.9, "NA"))
  b <- smp_study(file.path(dir, "b.txt"),
                 c("RS1", "rs3", "rs2", "rs4", "rs5", "rs6", "rs7", "rs8", "rs9", "rs10", "rs11",
                   "rs12"),
                 c(0.25, 0.05, 0.01, 0.0500001, 0.3, 0.98, 0.3, 0.3, 0.5, 0.1, 0.1, 0.1),
                 rep(0.9, 12))
  script <- smp_script(dir, c(a, b))
  result <- sample_common_markers(script, quiet = TRUE)
  written <- smp_outputs(result)
  expect_named(written, c("ALL", "UPTO_0.01", "FROM_0.01_UPTO_0.05", "FROM_0.05"))
  expect_equal(written$ALL, file.path(dir, c("re_ALL_a.txt", "re_ALL_b.txt")))
  # one row per file written, with its input and its markers, as on the console
  expect_identical(result$file, rep(c(a, b), 4))
  expect_identical(result$markers, rep(c(8, 1, 3, 4), each = 2))
  # rs8 fails the quality filter, rs10 and rs11 have no value in a.txt;
  # rs6 has 0.02 in a and 1 - 0.98 in b: its band frequency is 0.02.
  expect_equal(smp_markers(written$ALL[1]), paste0("rs", c(1:7, 9)))
  expect_equal(smp_markers(written$ALL[2]), c("RS1", "rs3", "rs2", "rs4", "rs5", "rs6", "rs7",
                                              "rs9"))
  expect_equal(smp_markers(written$UPTO_0.01[1]), "rs9")
  expect_equal(smp_markers(written$FROM_0.01_UPTO_0.05[1]), c("rs2", "rs3", "rs6"))
  expect_equal(smp_markers(written$FROM_0.05[2]), c("RS1", "rs4", "rs5", "rs7"))
  # Lines are copied whole, header included.
  expect_equal(sel_read_output(written$FROM_0.05[2])[1:2], c("SNP\tEAF\tINFO\tBETA",
                                                            "RS1\t0.25\t0.9\tx1"))
  expect_message(sample_common_markers(script), "FROM_0.01_UPTO_0.05: 3 markers in each of 2 files",
                 fixed = TRUE)
})

test_that("groups of at most 1000, the same draw in every study, reproducible by seed", {
  set.seed(11)
  dir <- tempfile("smp")
  dir.create(dir)
  n <- 6000
  snp <- paste0("rs", sample.int(1e6, n))
  eaf <- round(c(runif(600, 0.0005, 0.0099), runif(1800, 0.011, 0.049), runif(n - 2400, 0.051, 0.9)), 5)
  info <- round(runif(n, 0.31, 1), 3)
  info[sample(n, 300)] <- round(runif(300, 0, 0.28), 3)
  files <- file.path(dir, c("s1.txt", "s2.txt", "s3.txt.gz"))
  smp_study(files[1], snp, eaf, info)
  keep2 <- sample(n, n - 200)
  smp_study(files[2], toupper(snp[keep2]), 1 - eaf[keep2], rep(0.9, length(keep2)))
  smp_study(files[3], snp, eaf, rep(0.95, n), extra = sprintf("%.6f", rnorm(n)))

  passing <- info >= 0.3 & seq_len(n) %in% keep2
  groups <- list(ALL = snp[passing], UPTO_0.01 = snp[passing & eaf < 0.01],
                 FROM_0.01_UPTO_0.05 = snp[passing & eaf >= 0.01 & eaf <= 0.05],
                 FROM_0.05 = snp[passing & eaf > 0.05])
  script <- smp_script(dir, files)
  set.seed(5)
  written <- smp_outputs(sample_common_markers(script, quiet = TRUE))
  expect_named(written, names(groups))
  inputs <- lapply(files, sel_read_output)
  first <- list()
  for (g in names(groups)) {
    expect_length(written[[g]], 3)
    expect_true(sel_is_gzip(written[[g]][3]))
    drawn <- lapply(written[[g]], function(f) tolower(smp_markers(f)))
    expect_length(drawn[[1]], min(1000, length(groups[[g]])))
    expect_setequal(drawn[[1]], drawn[[2]])
    expect_setequal(drawn[[1]], drawn[[3]])
    expect_true(all(drawn[[1]] %in% groups[[g]]))
    for (i in 1:3) {
      out <- sel_read_output(written[[g]][i])
      expect_identical(out, c(inputs[[i]][1], inputs[[i]][-1][inputs[[i]][-1] %in% out]))
    }
    first[[g]] <- drawn[[1]]
  }
  set.seed(5)
  sample_common_markers(script, quiet = TRUE)
  expect_identical(lapply(written, function(f) tolower(smp_markers(f[1]))), first)
  set.seed(6)
  sample_common_markers(script, quiet = TRUE)
  expect_false(identical(tolower(smp_markers(written$ALL[1])), first$ALL))
  # Groups under 1000 hold every marker, whatever the seed.
  expect_setequal(tolower(smp_markers(written$UPTO_0.01[1])), groups$UPTO_0.01)
})

test_that("bad input gives the catalogue error", {
  dir <- tempfile("smp")
  dir.create(dir)
  a <- file.path(dir, "a.txt")
  b <- file.path(dir, "b.txt")
  # the library's text and the check's warnings, which only missing columns raise
  warned <- character()
  run <- function(b) {
    warned <<- character()
    withCallingHandlers(tryCatch({
      sample_common_markers(smp_script(dir, c(a, b)), quiet = TRUE)
      NA_character_
    }, talvenor_error = function(e) library_text(e)),
    talvenor_warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  }
  not_in_header <- function(file, column, keyword)
    sprintf("%s: column '%s' (%s) is not in the header", file.path(dir, file), column, keyword)
  good <- c("SNP\tEAF\tINFO", "rs1\t0.1\t0.9", "rs2\t0.2\t0.9")
  cases <- list(
    list(a = c(good, "RS1\t0.1\t0.9"), b = good,
         expect = c("'RS1' marker ID is duplicated in 'a.txt' file.",
                    "Method name  : initialize_common_markers()")),
    list(a = good, b = c(good, "rs2\t0.3\t0.9"),
         expect = c("'rs2' marker ID is duplicated in 'b.txt' file.",
                    "Error while reading 'b.txt' file.")),
    list(a = c("SNP\tFREQ\tINFO", "rs1\t0.1\t0.9"), b = good,
         expect = "Column 'EAF' is missing in the header of 'a.txt' file.",
         warns = not_in_header("a.txt", "EAF", "FREQLABEL")),
    list(a = good, b = c("SNP\tEAF\tR2", "rs1\t0.1\t0.9"),
         expect = "Column 'INFO' is missing in the header of 'b.txt' file.",
         warns = not_in_header("b.txt", "INFO", "IMP_QUALITY")),
    list(a = c(good, "rs3\t0.1"), b = good,
         expect = "Line 4 in 'a.txt' file contains less columns (2) than expected (3)."),
    list(a = good, b = c(good, "rs3\t0.1\t0.9\t1"),
         expect = "Line 4 in 'b.txt' file contains more columns (4) than expected (3)."),
    list(a = c(good[1:2], "", good[3]), b = good,
         expect = "Line 3 is empty in 'a.txt' file."),
    list(a = c(good, "rs3\t0.1\thigh"), b = good,
         expect = "Error while parsing 'high' value in 'INFO' column on line 4 to a float."),
    list(a = c(good, "rs3\t\t0.9"), b = good,
         expect = "Error while parsing '' value in 'EAF' column on line 4"),
    list(a = character(), b = good, expect = "Error while reading",
         warns = not_in_header("a.txt", c("SNP", "EAF", "INFO"),
                               c("MARKER", "FREQLABEL", "IMP_QUALITY"))),
    list(a = "SNP\tEAF\tINFO", b = good, expect = NA),  # no data: nothing written
    # The sample of a.txt would be written over the next input (PREFIX "re"):
    # refused before the run
    list(a = good, b = good, b_name = "re_ALL_a.txt",
         expect = c("The output '", "re_ALL_a.txt' of '", "' would replace the input '"))
  )
  for (case in cases) {
    second <- if (is.null(case$b_name)) b else file.path(dir, case$b_name)
    sel_write_lines(case$a, a)
    sel_write_lines(case$b, second)
    message <- run(second)
    expect_identical(warned, if (is.null(case$warns)) character() else case$warns)
    if (all(is.na(case$expect))) {
      expect_true(is.na(message))
      next
    }
    for (part in case$expect)
      expect_match(message, part, fixed = TRUE, info = paste(c(case$a, case$b), collapse = "|"))
    expect_identical(readLines(second), case$b)  # every input as it was
  }
})

test_that("the entry point checks its argument", {
  call <- function(x) .Call("perform_random_effects_analysis", x, PACKAGE = "talvenor")
  expect_error(call(NULL), "The vector of file descriptors is NULL.", fixed = TRUE)
  expect_error(call("a"), "The vector of file descriptors has incorrect type.", fixed = TRUE)
  expect_error(call(list()), "The vector of file descriptors is empty.", fixed = TRUE)
  expect_error(call(list(NULL)), "The external Descriptor pointer argument is NULL.", fixed = TRUE)
  expect_error(call(list(1)), "The external Descriptor pointer argument has incorrect type.",
               fixed = TRUE)
})
