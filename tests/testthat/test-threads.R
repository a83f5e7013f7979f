# The thread-count setting: where it comes from, how it reaches the library,
# how workers share it.

resolve_threads <- talvenor:::resolve_threads

# The count the library holds now (reading it sets it to 1, so put it back).
library_threads <- function() {
  count <- talvenor:::use_threads(1L)
  talvenor:::use_threads(count)
  count
}

test_that("the argument wins over the option, the option over the environment", {
  withr::local_envvar(TALVENOR_THREADS = "5", `_R_CHECK_LIMIT_CORES_` = "")
  withr::local_options(talvenor.threads = 3)
  expect_identical(resolve_threads(7), 7L)
  expect_identical(resolve_threads(), 3L)
  withr::local_options(talvenor.threads = NULL)
  expect_identical(resolve_threads(), 5L)
  withr::local_envvar(TALVENOR_THREADS = "")
  cores <- parallel::detectCores(logical = TRUE)
  expect_identical(resolve_threads(), max(1L, as.integer(cores) %/% 2L))
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "TRUE")
  expect_identical(resolve_threads(), min(2L, max(1L, as.integer(cores) %/% 2L)))
  expect_identical(resolve_threads(12), 12L)
})

test_that("a count that is not a whole number of at least 1 is refused, naming its source", {
  cases <- list(
    list(argument = 0, source = "'threads'"),
    list(argument = 2.5, source = "'threads'"),
    list(argument = NA, source = "'threads'"),
    list(argument = c(2, 3), source = "'threads'"),
    list(argument = "many", source = "'threads'"),
    list(option = -1, source = "options(talvenor.threads)"),
    list(variable = "four", source = "TALVENOR_THREADS"),
    list(variable = "0", source = "TALVENOR_THREADS"))
  for (case in cases) {
    withr::local_options(talvenor.threads = case$option)
    withr::local_envvar(TALVENOR_THREADS = if (is.null(case$variable)) "" else case$variable)
    expect_error(resolve_threads(case$argument),
                 paste0("^", gsub("([().])", "\\\\\\1", case$source),
                        " must be a whole number of at least 1"),
                 class = "talvenor_error")
  }
  # the user functions check it before any work
  expect_error(talvenor::format_gwas("no-such-script.txt", threads = 0),
               class = "talvenor_error", regexp = "'threads'")
})

test_that("each worker gets its share of the threads, at least one", {
  run_files <- talvenor:::run_files
  seen <- function(workers, threads, items = 1:4) {
    unlist(run_files(as.list(items), function(item) library_threads(), label = identity,
                     quiet = TRUE, workers = workers, threads = threads))
  }
  expect_identical(seen(1, 6), rep(6L, 4))
  skip_on_os("windows")
  expect_identical(seen(2, 6), rep(3L, 4))
  expect_identical(seen(4, 3), rep(1L, 4))
  expect_identical(seen(3, 7), rep(2L, 4))
  # two files leave the third worker unused: the threads go to the two
  expect_identical(seen(3, 6, items = 1:2), rep(3L, 2))
})

test_that("--threads reaches every command, and nonsense is a usage error", {
  commands <- talvenor:::cli_commands()
  script <- tempfile(fileext = ".txt")
  writeLines("PROCESS x.txt", script)
  on.exit(unlink(script))
  # check and init read headers only; the library does no work for them
  for (name in setdiff(names(commands), c("check", "init"))) {
    options <- vapply(commands[[name]]$options, `[[`, "", "name")
    expect_true("threads" %in% options, label = name)
  }
  parsed <- talvenor:::cli_parse("qc", commands$qc, c("--threads", "3", script))$values
  expect_identical(parsed$threads, 3L)
  expect_error(talvenor:::cli_parse("qc", commands$qc, c("--threads=0", script)),
               "--threads needs a whole number", class = "talvenor_usage")
})

test_that("the library refuses a malformed count at its own entry", {
  expect_error(.Call("set_library_threads", 0L, PACKAGE = "talvenor"),
               "The thread count is not one whole number of at least 1.")
  expect_error(.Call("set_library_threads", 2, PACKAGE = "talvenor"), "thread count")
})
