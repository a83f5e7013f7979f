# Formatting: renamed, reordered, genomic-control corrected and filtered
# copies of the result files of a script.

format_gwas <- function(script = NULL, workers = 1, threads = NULL, quiet = FALSE,
                        files = NULL) {
  threads <- resolve_threads(threads)
  script <- script_for(script, files, "format", quiet)
  preflight_script(script, "format")
  descriptors <- read_script(script)
  on.exit(for (d in descriptors) release_descriptor(d), add = TRUE)
  refuse_shared_outputs(descriptors, "format_gwas")
  results <- run_files(descriptors, function(d) {
    talvenor_call("perform_formatting", descriptor_pointer(d))
  }, quiet = quiet, workers = workers, threads = threads, announce = function(r, label) {
    announce_formatting(label, r, quiet)
  })
  rows <- lapply(seq_along(results), function(i) {
    r <- results[[i]]
    lambda <- if (is.null(r$inflation_factor_value)) NA_real_ else r$inflation_factor_value
    estimation <- if (is.null(r$inflation_factor_stats)) rep(NA_real_, 3) else
      r$inflation_factor_stats
    data.frame(file = file_label(descriptors[[i]]), lambda = lambda,
               lambda_seconds = estimation[1], lambda_pvalues = estimation[2],
               lambda_lines = estimation[3], seconds = r$formatting_stats[1],
               lines_written = r$formatting_stats[2], lines_read = r$formatting_stats[3],
               lines_left_out = r$formatting_stats[3] - r$formatting_stats[2],
               stringsAsFactors = FALSE)
  })
  frame <- if (length(rows) > 0) do.call(rbind, rows) else
    data.frame(file = character(), lambda = numeric(), lambda_seconds = numeric(),
               lambda_pvalues = numeric(), lambda_lines = numeric(), seconds = numeric(),
               lines_written = numeric(), lines_read = numeric(), lines_left_out = numeric(),
               stringsAsFactors = FALSE)
  invisible(frame)
}

# Lines read and written, and what the high-quality filter left out, which
# would otherwise go unnoticed.
announce_formatting <- function(file, r, quiet) {
  if (quiet) return(invisible())
  read <- r$formatting_stats[3]
  written <- r$formatting_stats[2]
  left_out <- read - written
  lambda <- if (is.null(r$inflation_factor_value)) NA_real_ else r$inflation_factor_value
  message(sprintf("talvenor: %s: %s lines read, %s written, %s (%.1f%%) left out by the high-quality filter, lambda %s",
                  file, format_count(read), format_count(written), format_count(left_out),
                  if (read > 0) 100 * left_out / read else 0,
                  if (is.na(lambda)) "not used" else format_lambda(lambda)))
}
