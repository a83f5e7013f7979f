# Plumbing shared by the user functions.

# Calls a registered native routine. A failure of the library becomes a
# condition of class "talvenor_error" whose message is the library's text,
# unchanged, so callers can tell it apart from other errors.
# (do.call: R CMD check looks for a literal routine name in every .Call.)
talvenor_call <- function(routine, ...) {
  withCallingHandlers(
    do.call(".Call", list(routine, ..., PACKAGE = "talvenor")),
    error = function(e) {
      if (!inherits(e, "talvenor_error")) stop(talvenor_error(conditionMessage(e)))
    }
  )
}

talvenor_error <- function(message, file = NULL) {
  structure(class = c("talvenor_error", "error", "condition"),
            list(message = message, call = NULL, file = file))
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
# `threads` (see ?talvenor_threads) is shared out: each of k workers gets
# max(1, threads %/% k) library threads.
run_files <- function(items, fun, label = file_label, quiet = FALSE, workers = 1L,
                      threads = NULL) {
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
    serial = run_serial(items, fun, labels, quiet),
    fork = run_forked(items, fun, labels, quiet, mode$count),
    cluster = {
      cluster <- mode$cluster
      if (is.null(cluster)) {
        cluster <- parallel::makePSOCKcluster(mode$count)
        on.exit(parallel::stopCluster(cluster), add = TRUE)
      }
      run_remote(items, fun, labels, quiet, function(x, f) {
        parallel::clusterApplyLB(cluster, x, f)
      })
    },
    future = {
      if (!is.null(mode$plan)) {
        previous <- future::plan(mode$plan)
        on.exit(future::plan(previous), add = TRUE)
      }
      run_remote(items, fun, labels, quiet, function(x, f) {
        future.apply::future_lapply(x, f, future.seed = TRUE, future.chunk.size = 1L)
      })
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

file_failed <- function(name, e) {
  stop(talvenor_error(sprintf("while processing '%s':%s", name, conditionMessage(e)),
                      file = name))
}

run_serial <- function(items, fun, labels, quiet) {
  results <- vector("list", length(items))
  for (i in seq_along(items)) {
    started <- elapsed()
    progress_started(labels[i], quiet)
    results[[i]] <- tryCatch(with_progress(quiet, fun(items[[i]])),
                             talvenor_error = function(e) file_failed(labels[i], e))
    progress_done(labels[i], elapsed() - started, quiet)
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
settle_outcome <- function(outcome, name, quiet) {
  for (condition in outcome$conditions) {
    if (inherits(condition, "warning")) warning(condition) else message(condition)
  }
  if (!is.null(outcome$error)) {
    if (inherits(outcome$error, "talvenor_error")) file_failed(name, outcome$error)
    stop(outcome$error)
  }
  progress_done(name, outcome$seconds, quiet)
  outcome$value
}

# Forked workers: this process keeps the queue, so the progress lines appear
# as files start and finish. A failure lets the running files finish (no
# half-written outputs), starts no new ones and is then raised.
run_forked <- function(items, fun, labels, quiet, count) {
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
          "\nThe worker process ended without returning a result."), conditions = list())
      }
      outcomes[[i]] <- outcome
      if (!is.null(outcome$error)) {
        failed <- TRUE
      } else {
        results[i] <- list(settle_outcome(outcome, labels[i], quiet))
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
run_remote <- function(items, fun, labels, quiet, apply_remote) {
  packed <- lapply(items, function(item) {
    if (inherits(item, "talvenor_descriptor")) list(descriptor = as.list(item))
    else list(item = item)
  })
  for (name in labels) progress_started(name, quiet)
  outcomes <- apply_remote(packed, remote_outcome(fun, getwd()))
  results <- vector("list", length(items))
  for (i in seq_along(items)) results[i] <- list(settle_outcome(outcomes[[i]], labels[i], quiet))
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
