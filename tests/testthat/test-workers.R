# Many files at once: run_files() in its serial, forked, cluster and future
# forms must agree with each other.

run_files <- talvenor:::run_files
talvenor_error <- talvenor:::talvenor_error

# Later items finish first, so a result list that follows completion order
# instead of item order shows up at once.
slow_square <- function(x) {
  Sys.sleep(0.15 * (4 - x))
  if (x == 3) warning("three is odd")
  x^2
}

worker_forms <- function() {
  forms <- list(serial = 1L)
  if (.Platform$OS.type != "windows") forms$fork <- 2L
  forms$cluster <- "cluster"
  if (requireNamespace("future.apply", quietly = TRUE)) forms$future <- "future"
  forms
}

# Turns a form into the `workers` argument, with what must be undone after.
with_workers <- function(form, code) {
  if (identical(form, "cluster")) {
    cluster <- parallel::makePSOCKcluster(2L)
    on.exit(parallel::stopCluster(cluster))
    return(code(cluster))
  }
  if (identical(form, "future")) {
    previous <- future::plan(future::multisession, workers = 2L)
    on.exit(future::plan(previous))
  }
  code(form)
}

test_that("every worker form returns the results in item order, with progress lines", {
  for (form in names(worker_forms())) {
    with_workers(worker_forms()[[form]], function(workers) {
      messages <- character()
      warnings <- character()
      result <- withCallingHandlers(
        run_files(1:4, slow_square, workers = workers),
        message = function(m) {
          messages <<- c(messages, conditionMessage(m))
          invokeRestart("muffleMessage")
        },
        warning = function(w) {
          warnings <<- c(warnings, conditionMessage(w))
          invokeRestart("muffleWarning")
        })
      expect_identical(result, as.list(c(1, 4, 9, 16)), label = form)
      expect_length(messages, 8)
      expect_setequal(messages[!grepl("done", messages)], sprintf("talvenor: %d ...\n", 1:4))
      done <- regmatches(messages, regexec("^talvenor: ([0-9]) done in ([0-9.]+) s\n$", messages))
      done <- do.call(rbind, Filter(length, done))
      expect_setequal(done[, 2], as.character(1:4))
      # the seconds are those of the file, not of the whole run
      expect_true(all(abs(as.numeric(done[, 3]) - 0.15 * (4 - as.numeric(done[, 2]))) < 0.25))
      # each file's start comes before its end
      for (i in 1:4) {
        expect_lt(match(sprintf("talvenor: %d ...\n", i), messages),
                  grep(sprintf("^talvenor: %d done", i), messages))
      }
      expect_identical(warnings, "three is odd", label = form)
      expect_silent(run_files(1:2, function(x) x, workers = workers, quiet = TRUE))
    })
  }
})

test_that("a failing file is named, as a talvenor_error, in every worker form", {
  fails_at_two <- function(x) {
    if (x == 2) stop(talvenor_error("\nError while opening 'b' file."))
    if (x == 3) stop("not from the library")
    x
  }
  for (form in names(worker_forms())) {
    with_workers(worker_forms()[[form]], function(workers) {
      error <- tryCatch(run_files(c("a", "b", "c"), function(x) fails_at_two(match(x, letters)),
                                  workers = workers, quiet = TRUE),
                        error = function(e) e)
      expect_s3_class(error, "talvenor_error")
      # the cause names the file already; the whole text stays in trace
      expect_identical(conditionMessage(error), "Error while opening 'b' file.", label = form)
      expect_identical(as.character(error$trace), "\nError while opening 'b' file.", label = form)
      expect_identical(error$file, "b")
      # other errors keep their class and text
      error <- tryCatch(run_files(3, fails_at_two, workers = workers, quiet = TRUE),
                        error = function(e) e)
      expect_false(inherits(error, "talvenor_error"))
      expect_identical(conditionMessage(error), "not from the library")
    })
  }
})

test_that("a forked run stops at a failure but lets the running files finish", {
  skip_on_os("windows")
  marks <- tempfile("marks")
  dir.create(marks)
  on.exit(unlink(marks, recursive = TRUE))
  work <- function(x) {
    if (x == 1) stop(talvenor_error("\nbad file"))
    Sys.sleep(0.3)
    file.create(file.path(marks, x))
    x
  }
  expect_error(run_files(1:6, work, workers = 2, quiet = TRUE),
               "while processing '1': bad file", class = "talvenor_error")
  # item 2 was running when item 1 failed; no item after it was started
  # (at most one more slot can have been filled before the failure arrived)
  finished <- as.integer(list.files(marks))
  expect_true(2L %in% finished)
  expect_true(all(finished <= 3L))
})

test_that("bad workers arguments are refused before any work", {
  for (workers in list(0, -1, 1.5, NA, "many", c(1, 2), NULL)) {
    expect_error(run_files(1:2, stop, workers = workers),
                 "'workers' must be a whole number", class = "talvenor_error")
  }
})

test_that("descriptors reach cluster workers in their list form and come back unchanged", {
  # started elsewhere, so the workers must move to the caller's directory
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  dir <- cli_example_dir()
  descriptors <- read_script("example_script.txt")
  seen <- function(d) as.list(d)[c("full_path", "abbreviation", "columns", "properties")]
  serial <- run_files(descriptors, seen, quiet = TRUE)
  expect_identical(vapply(serial, `[[`, "", "abbreviation"), c("S1", "S2", "S3"))
  expect_identical(run_files(descriptors, seen, quiet = TRUE, workers = cluster), serial)
  # the worker runs in the caller's working directory, where the files are
  expect_identical(run_files(descriptors, function(d) file.exists(as.list(d)$full_path),
                             quiet = TRUE, workers = cluster),
                   list(TRUE, TRUE, TRUE))
})

test_that("two workers write byte-identical formatted files to one worker", {
  skip_if_not(cli_has_operation("format_gwas"))
  runs <- list(one = 1L, two = 2L)
  if (requireNamespace("future.apply", quietly = TRUE)) runs$future <- future::sequential
  outputs <- lapply(runs, function(workers) {
    dir <- cli_example_dir()
    result <- format_gwas("example_script.txt", workers = workers, quiet = TRUE)
    expect_identical(result$file, c("study1.txt.gz", "study2.txt.gz", "study3.txt.gz"))
    output_bytes(dir, "^qc_")
  })
  expect_length(outputs$one, 3)
  expect_identical(outputs$two, outputs$one)
  if (!is.null(outputs$future)) expect_identical(outputs$future, outputs$one)
})

test_that("two workers write the same quality-check reports as one worker, dates aside", {
  skip_if_not(cli_has_operation("quality_check"))
  outputs <- lapply(list(one = 1L, two = 2L), function(workers) {
    dir <- cli_example_dir()
    # the bundled third study stands outside the lambda range
    expect_warning(result <- quality_check("example_script.txt", workers = workers, quiet = TRUE),
                   "study3.txt.gz: genomic-control lambda 1.171 is outside [0.9, 1.1]",
                   fixed = TRUE, class = "talvenor_warning")
    expect_identical(nrow(result), 3L)
    output_bytes(dir, "^(qc_|main|menu|boxplots)")
  })
  expect_gt(length(outputs$one), 6)
  expect_identical(names(outputs$two), names(outputs$one))
  expect_identical(outputs$two, outputs$one)
})
