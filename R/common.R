# Plumbing shared by the user functions.

# Calls a registered native routine. A failure of the library becomes a
# condition of class "talvenor_error": its message is one line, the cause,
# and its `trace` element keeps the library's whole text, unchanged.
# (do.call: R CMD check looks for a literal routine name in every .Call.)
talvenor_call <- function(routine, ...) {
  withCallingHandlers(
    do.call(".Call", list(routine, ..., PACKAGE = "talvenor")),
    error = function(e) {
      if (!inherits(e, "talvenor_error")) stop(library_error(conditionMessage(e)))
    }
  )
}

# `message` is shown to the user; `trace` holds the library's text behind it;
# `reason` the system's reason for a file failure (shown after the cause).
talvenor_error <- function(message, file = NULL, trace = NULL, reason = NULL) {
  structure(class = c("talvenor_error", "error", "condition"),
            list(message = error_line(message, reason), call = NULL, file = file,
                 trace = library_trace(if (is.null(trace)) message else trace),
                 reason = reason))
}

# Condition tools (rlang, testthat) read an element `trace` as a backtrace
# table and ask for its rows; the library's text answers that it has none,
# so they show the message alone instead of failing. It prints as text.
library_trace <- function(text) {
  if (is.null(text) || inherits(text, "talvenor_trace")) return(text)
  structure(as.character(text), class = "talvenor_trace")
}

dim.talvenor_trace <- function(x) c(0L, 1L)

format.talvenor_trace <- function(x, ...) sub("^\n+", "", unclass(x))

print.talvenor_trace <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

as.character.talvenor_trace <- function(x, ...) unclass(x)

error_line <- function(cause, reason = NULL) {
  cause <- sub("^\n+", "", cause)
  if (is.null(reason) || !nzchar(reason)) return(cause)
  paste0(sub("[.]$", "", cause), ": ", reason)
}

# The library's text is a list of records, the innermost (the cause) first:
# a message line, then its "Class name", "Method name" and "Source line".
library_error <- function(text, reason = NULL) {
  cause <- library_cause(text)
  # the library gives the system's reason of a file failure after the file
  inline <- regmatches(cause, regexec("^Error while [^']*'.*' [a-z ]*file: (.+)$", cause))[[1]]
  if (length(inline) == 2L) {
    error <- talvenor_error(cause, trace = text)
    error$reason <- inline[2]
    return(error)
  }
  if (is.null(reason)) reason <- file_reason(cause)
  talvenor_error(cause, trace = text, reason = reason)
}

library_cause <- function(text) {
  lines <- trimws(strsplit(text, "\n")[[1]])
  lines <- lines[nzchar(lines) & !grepl("^(Class name|Method name|Source line) *:", lines)]
  # a bare "Exception." record says nothing the next one does not say better
  told <- lines[lines != "Exception."]
  if (length(told) > 0) told[1] else if (length(lines) > 0) lines[1] else
    "The library failed without a message."
}

# What the system would say about a file the library could not open.
file_reason <- function(cause) {
  if (!grepl("^Error while opening '.*' ([a-z]+ )?file[.]$", cause)) return(NULL)
  path <- sub("^Error while opening '(.*)'.*$", "\\1", cause)
  output <- grepl("' output file", cause, fixed = TRUE)
  if (output) {
    if (dir.exists(path)) return("Is a directory")
    return(folder_write_reason(dirname(path)))
  }
  if (!file.exists(path)) return("No such file or directory")
  if (dir.exists(path)) return("Is a directory")
  if (file.access(path, 4L) != 0L) return("Permission denied")
  NULL
}

file_label <- function(item) {
  if (inherits(item, "talvenor_descriptor")) as.list(item)$full_path else as.character(item)
}

# Runs `fun(item)` for every item and returns the results as a list in the
# order of `items`. A talvenor_error is re-raised naming the file
# (`label(item)`) that failed. `workers` (see ?talvenor_workers):
#   a whole number    1 runs here, in order; more forks that many processes
#                     (a PSOCK cluster on Windows);
#   "future"          future.apply::future_lapply under the current plan;
#   a future plan     the same, under that plan for the duration of the call;
#   a cluster         a cluster made by parallel::makeCluster().
# Only forked workers share this process's memory; everywhere else a
# descriptor travels as its list form and is rebuilt and released remotely.
# `announce(value, label)`, when given, runs here after each file is done
# (its summary line and warnings), also for files done by workers.
# `threads` (see ?talvenor_threads) is shared out: each of k workers gets
# max(1, threads %/% k) library threads.
run_files <- function(items, fun, label = file_label, quiet = FALSE, workers = 1L,
                      threads = NULL, announce = NULL) {
  labels <- vapply(items, function(item) as.character(label(item))[1], "", USE.NAMES = FALSE)
  total <- resolve_threads(threads)
  mode <- worker_mode(workers, length(items))
  per_worker <- max(1L, total %/% min(worker_count(mode), max(1L, length(items))))
  operation <- fun
  fun <- function(item) {
    use_threads(per_worker)
    operation(item)
  }
  switch(mode$kind,
    serial = run_serial(items, fun, labels, quiet, announce),
    fork = run_forked(items, fun, labels, quiet, mode$count, announce),
    cluster = {
      cluster <- mode$cluster
      if (is.null(cluster)) {
        cluster <- parallel::makePSOCKcluster(mode$count)
        on.exit(parallel::stopCluster(cluster), add = TRUE)
      }
      run_remote(items, fun, labels, quiet, function(x, f) {
        parallel::clusterApplyLB(cluster, x, f)
      }, announce)
    },
    future = {
      if (!is.null(mode$plan)) {
        previous <- future::plan(mode$plan)
        on.exit(future::plan(previous), add = TRUE)
      }
      run_remote(items, fun, labels, quiet, function(x, f) {
        future.apply::future_lapply(x, f, future.seed = TRUE, future.chunk.size = 1L)
      }, announce)
    })
}

worker_mode <- function(workers, item_count) {
  # a future plan such as multisession is a function of class "cluster" too
  if (inherits(workers, "cluster") && !is.function(workers)) {
    if (!requireNamespace("parallel", quietly = TRUE)) workers_unavailable("parallel")
    return(list(kind = "cluster", cluster = workers))
  }
  if (identical(workers, "future") || (is.function(workers) && inherits(workers, "future"))) {
    if (!requireNamespace("future.apply", quietly = TRUE)) workers_unavailable("future.apply")
    return(list(kind = "future", plan = if (is.function(workers)) workers))
  }
  if (!is.numeric(workers) || length(workers) != 1L || is.na(workers) || workers < 1 ||
      workers != round(workers)) {
    stop(talvenor_error(paste0("'workers' must be a whole number of at least 1, \"future\", ",
                               "a future plan or a cluster from parallel::makeCluster().")))
  }
  count <- min(as.integer(workers), item_count)
  if (count <= 1L) return(list(kind = "serial"))
  if (!requireNamespace("parallel", quietly = TRUE)) workers_unavailable("parallel")
  if (.Platform$OS.type == "windows") list(kind = "cluster", cluster = NULL, count = count)
  else list(kind = "fork", count = count)
}

worker_count <- function(mode) {
  switch(mode$kind,
    serial = 1L,
    fork = mode$count,
    cluster = if (is.null(mode$cluster)) mode$count else length(mode$cluster),
    future = {
      count <- suppressWarnings(as.numeric(future::nbrOfWorkers(mode$plan)))
      if (length(count) != 1L || is.na(count) || count < 1) 1L
      else as.integer(min(count, .Machine$integer.max))
    })
}

workers_unavailable <- function(package) {
  stop(talvenor_error(sprintf("These workers need the '%s' package, which is not installed.",
                              package)))
}

elapsed <- function() proc.time()[["elapsed"]]

progress_started <- function(name, quiet) {
  if (!quiet) message(sprintf("talvenor: %s ...", name))
}

progress_done <- function(name, seconds, quiet) {
  if (!quiet) message(sprintf("talvenor: %s done in %.1f s", name, seconds))
}

# The cause keeps its one line; the file is named unless the cause names it.
file_failed <- function(name, e) {
  cause <- conditionMessage(e)
  if (!grepl(paste0("'", name, "'"), cause, fixed = TRUE))
    cause <- sprintf("while processing '%s': %s", name, sub("^\n+", "", cause))
  stop(structure(class = c("talvenor_error", "error", "condition"),
                 list(message = cause, call = NULL, file = name,
                      trace = library_trace(if (is.null(e$trace)) conditionMessage(e) else e$trace),
                      reason = e$reason)))
}

run_serial <- function(items, fun, labels, quiet, announce = NULL) {
  results <- vector("list", length(items))
  for (i in seq_along(items)) {
    started <- elapsed()
    progress_started(labels[i], quiet)
    results[[i]] <- tryCatch(with_progress(quiet, fun(items[[i]])),
                             talvenor_error = function(e) file_failed(labels[i], e))
    progress_done(labels[i], elapsed() - started, quiet)
    if (!is.null(announce)) announce(results[[i]], labels[i])
  }
  results
}

# Runs fun(item) and returns what happened instead of signalling it:
# list(value, error, conditions, seconds). Messages and warnings are kept so
# that the calling process can show them; a worker's own console is not the
# user's.
capture_outcome <- function(fun, item) {
  started <- elapsed()
  conditions <- list()
  keep <- function(condition) {
    conditions[[length(conditions) + 1L]] <<- condition
    restart <- if (inherits(condition, "warning")) "muffleWarning" else "muffleMessage"
    invokeRestart(restart)
  }
  outcome <- tryCatch(
    withCallingHandlers(list(value = fun(item)), message = keep, warning = keep),
    error = function(e) list(error = e))
  outcome$conditions <- conditions
  outcome$seconds <- elapsed() - started
  outcome
}

# Shows a finished file's conditions and returns its value, or raises its
# error the way the serial loop would.
settle_outcome <- function(outcome, name, quiet, announce = NULL) {
  for (condition in outcome$conditions) {
    if (inherits(condition, "warning")) warning(condition) else message(condition)
  }
  if (!is.null(outcome$error)) {
    if (inherits(outcome$error, "talvenor_error")) file_failed(name, outcome$error)
    stop(outcome$error)
  }
  progress_done(name, outcome$seconds, quiet)
  if (!is.null(announce)) announce(outcome$value, name)
  outcome$value
}

# Forked workers: this process keeps the queue, so the progress lines appear
# as files start and finish. A failure lets the running files finish (no
# half-written outputs), starts no new ones and is then raised.
run_forked <- function(items, fun, labels, quiet, count, announce = NULL) {
  results <- vector("list", length(items))
  outcomes <- vector("list", length(items))
  running <- list()
  following <- 1L
  failed <- FALSE
  on.exit(stop_children(running), add = TRUE)
  while ((following <= length(items) && !failed) || length(running) > 0L) {
    while (length(running) < count && following <= length(items) && !failed) {
      i <- following
      following <- following + 1L
      progress_started(labels[i], quiet)
      job <- parallel::mcparallel(capture_outcome(fun, items[[i]]), mc.set.seed = TRUE)
      running[[as.character(job$pid)]] <- list(job = job, index = i)
    }
    finished <- parallel::mccollect(lapply(running, `[[`, "job"), wait = FALSE, timeout = 0.1)
    for (pid in names(finished)) {
      i <- running[[pid]]$index
      running[[pid]] <- NULL
      outcome <- finished[[pid]]
      if (!is.list(outcome) || is.null(outcome$seconds)) {
        # the child died (killed, crashed) before it could report
        outcome <- list(error = talvenor_error(
          "The worker process ended without returning a result."), conditions = list())
      }
      outcomes[[i]] <- outcome
      if (!is.null(outcome$error)) {
        failed <- TRUE
      } else {
        results[i] <- list(settle_outcome(outcome, labels[i], quiet, announce))
      }
    }
  }
  if (failed) {
    first <- which(vapply(outcomes, function(o) !is.null(o$error), NA))[1]
    settle_outcome(outcomes[[first]], labels[first], quiet)
  }
  results
}

# On the way out of an interrupted or failed run: Ctrl-C lets the library
# close its files; whatever still runs after that is killed, and every child
# is reaped.
stop_children <- function(running) {
  if (length(running) == 0L) return(invisible())
  jobs <- lapply(running, `[[`, "job")
  pids <- vapply(jobs, function(job) job$pid, 0L)
  tools::pskill(pids, tools::SIGINT)
  left <- names(jobs)
  deadline <- elapsed() + 5
  while (length(left) > 0L && elapsed() < deadline) {
    reaped <- suppressWarnings(parallel::mccollect(jobs[left], wait = FALSE, timeout = 0.2))
    left <- setdiff(left, names(reaped))
  }
  if (length(left) > 0L) {
    tools::pskill(pids[left], tools::SIGKILL)
    suppressWarnings(parallel::mccollect(jobs[left], wait = TRUE))
  }
  invisible()
}

# Cluster and future workers get descriptors in their list form. Their
# progress lines and conditions are shown here, in file order, as the
# results come back.
run_remote <- function(items, fun, labels, quiet, apply_remote, announce = NULL) {
  packed <- lapply(items, function(item) {
    if (inherits(item, "talvenor_descriptor")) list(descriptor = as.list(item))
    else list(item = item)
  })
  for (name in labels) progress_started(name, quiet)
  outcomes <- apply_remote(packed, remote_outcome(fun, getwd()))
  results <- vector("list", length(items))
  for (i in seq_along(items)) {
    results[i] <- list(settle_outcome(outcomes[[i]], labels[i], quiet, announce))
  }
  results
}

# Paths in scripts are relative to the caller's working directory; a worker
# that can see that directory (this machine, a shared file system) works
# there.
remote_outcome <- function(fun, directory) {
  force(fun)
  force(directory)
  function(packed) {
    if (dir.exists(directory)) {
      previous <- setwd(directory)
      on.exit(setwd(previous), add = TRUE)
    }
    if (is.null(packed$descriptor)) return(capture_outcome(fun, packed$item))
    descriptor <- as_descriptor(packed$descriptor)
    on.exit(release_descriptor(descriptor), add = TRUE)
    capture_outcome(fun, descriptor)
  }
}
