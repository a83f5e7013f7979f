# Plumbing shared by the user functions.

# Calls a registered native routine. A failure of the library becomes a
# condition of class "talvenor_error" whose message is the library's text,
# unchanged, so callers can tell it apart from other errors.
talvenor_call <- function(routine, ...) {
  withCallingHandlers(
    .Call(routine, ..., PACKAGE = "talvenor"),
    error = function(e) {
      if (!inherits(e, "talvenor_error")) stop(talvenor_error(conditionMessage(e)))
    }
  )
}

talvenor_error <- function(message, file = NULL) {
  structure(class = c("talvenor_error", "error", "condition"),
            list(message = message, call = NULL, file = file))
}

# Runs `fun(item)` for every item, in order, and returns the results as a
# list in the same order. A talvenor_error is re-raised naming the file
# (`label(item)`) that failed.
run_files <- function(items, fun, label = function(item) as.character(item),
                      quiet = FALSE, workers = 1L) {
  results <- vector("list", length(items))
  for (i in seq_along(items)) {
    name <- label(items[[i]])
    started <- proc.time()[["elapsed"]]
    if (!quiet) message(sprintf("talvenor: %s ...", name))
    results[[i]] <- tryCatch(fun(items[[i]]), talvenor_error = function(e) {
      stop(talvenor_error(sprintf("while processing '%s':%s", name, conditionMessage(e)),
                          file = name))
    })
    if (!quiet) message(sprintf("talvenor: %s done in %.1f s", name,
                                proc.time()[["elapsed"]] - started))
  }
  results
}
