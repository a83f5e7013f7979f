# The thread count of the library (see ?talvenor_threads). One setting for
# every operation: the `threads` argument, else options(talvenor.threads),
# else the environment variable TALVENOR_THREADS, else half the logical
# cores, at most 2 when R CMD check limits the cores it may use.

threads_invalid <- function(source, value) {
  stop(talvenor_error(sprintf("%s must be a whole number of at least 1, not %s.", source,
                              value)))
}

whole_count <- function(value, source) {
  shown <- if (is.character(value)) sprintf("'%s'", paste(value, collapse = " "))
           else paste(format(value), collapse = " ")
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    value <- suppressWarnings(as.numeric(trimws(value)))
  }
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || !is.finite(value) ||
      value < 1 || value != round(value)) {
    threads_invalid(source, if (length(shown) == 0L || !nzchar(shown)) "empty" else shown)
  }
  as.integer(min(value, 1024))
}

default_threads <- function() {
  cores <- if (requireNamespace("parallel", quietly = TRUE))
    suppressWarnings(parallel::detectCores(logical = TRUE)) else NA
  count <- if (is.na(cores)) 1L else max(1L, as.integer(cores) %/% 2L)
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(limit) && !identical(tolower(limit), "false")) count <- min(count, 2L)
  count
}

resolve_threads <- function(threads = NULL) {
  if (!is.null(threads)) return(whole_count(threads, "'threads'"))
  option <- getOption("talvenor.threads")
  if (!is.null(option)) return(whole_count(option, "options(talvenor.threads)"))
  variable <- Sys.getenv("TALVENOR_THREADS", "")
  if (nzchar(variable)) return(whole_count(variable, "TALVENOR_THREADS"))
  default_threads()
}

# Hands the count to the library for the operations that follow.
use_threads <- function(count) {
  invisible(talvenor_call("set_library_threads", as.integer(count)))
}

# The most library threads that ran at once since the last call.
threads_peak <- function() talvenor_call("library_threads_peak")
