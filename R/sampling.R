# Samples of the markers common to several studies.

sample_common_markers <- function(script = NULL, threads = NULL, quiet = FALSE, files = NULL) {
  threads <- resolve_threads(threads)
  script <- script_for(script, files, "sample", quiet)
  preflight_script(script, "sample")
  descriptors <- read_script(script)
  on.exit(lapply(descriptors, release_descriptor), add = TRUE)
  refuse_shared_outputs(descriptors, "sample_common_markers")
  planned <- sampling_outputs(descriptors)
  every <- unique(unlist(planned))
  before <- file.info(every, extra_cols = FALSE)
  started <- proc.time()[["elapsed"]]
  if (!quiet) message(sprintf("talvenor: sampling markers common to %d files ...",
                              length(descriptors)))
  use_threads(threads)
  with_progress(quiet, talvenor_call("perform_random_effects_analysis",
                                     lapply(descriptors, descriptor_pointer)))
  if (!quiet) message(sprintf("talvenor: sampling done in %.1f s",
                              proc.time()[["elapsed"]] - started))
  # The library names what it writes but does not return it: a file counts
  # as written when it is new or was rewritten (truncated and refilled).
  inputs <- vapply(descriptors, file_label, "", USE.NAMES = FALSE)
  rows <- lapply(names(planned), function(group) {
    files <- planned[[group]]
    now <- file.info(files, extra_cols = FALSE)
    old <- before[match(files, every), , drop = FALSE]
    fresh <- !is.na(now$size) &
      (is.na(old$size) | now$mtime != old$mtime | now$size != old$size)
    data.frame(group = rep(group, sum(fresh)), file = inputs[fresh], output = files[fresh],
               markers = vapply(files[fresh], count_data_lines, 0, USE.NAMES = FALSE),
               stringsAsFactors = FALSE)
  })
  written <- do.call(rbind, c(list(data.frame(group = character(), file = character(),
                                              output = character(), markers = numeric(),
                                              stringsAsFactors = FALSE)), rows))
  rownames(written) <- NULL
  if (!quiet) {
    for (group in unique(written$group)) {
      counts <- written$markers[written$group == group]
      message(sprintf("talvenor: %s: %s markers in each of %d files", group,
                      paste(unique(vapply(counts, format_count, "")), collapse = "/"),
                      length(counts)))
    }
  }
  invisible(written)
}

# Output names per group, as the library builds them: the last file's PREFIX
# and MAF levels, a label per group, then each file's name.
sampling_outputs <- function(descriptors) {
  last <- as.list(descriptors[[length(descriptors)]])
  properties <- last$properties
  prefix <- properties[properties[, 1] == "PREFIX", 2]
  if (length(prefix) == 0) return(list())  # the library rejects the script
  levels <- c(0.01, 0.05)
  if (!is.null(last$thresholds)) {
    at <- match("MAF", last$thresholds[[1]])
    if (!is.na(at)) levels <- sort(last$thresholds[[2]][[at]])
  }
  text <- sprintf("%g", levels)
  groups <- c("ALL", paste0("UPTO_", text[1]))
  if (length(text) > 1)
    groups <- c(groups, paste0("FROM_", text[-length(text)], "_UPTO_", text[-1]))
  groups <- c(groups, paste0("FROM_", text[length(text)]))
  names <- vapply(descriptors, function(d) as.list(d)$name, "")
  planned <- lapply(groups, function(g) paste0(prefix, "_", g, "_", names))
  names(planned) <- groups
  planned
}
