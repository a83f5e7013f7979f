# Annotation: every marker of a result file gets the names of the regions
# (genes) near it, sorted into distance bins.

# PREFIX followed by the input's name, as the library names the output.
annotation_output_name <- function(descriptor) {
  d <- as.list(descriptor)
  prefix <- d$properties[d$properties[, 1] == "PREFIX", 2]
  paste0(if (length(prefix) > 0) prefix[[1]] else "", d$name)
}

annotate_gwas <- function(script = NULL, workers = 1, threads = NULL, quiet = FALSE,
                          files = NULL) {
  threads <- resolve_threads(threads)
  script <- script_for(script, files, "annotate", quiet)
  preflight_script(script, "annotate")
  descriptors <- read_script(script)
  on.exit(for (d in descriptors) release_descriptor(d), add = TRUE)
  refuse_shared_outputs(descriptors, "annotate_gwas")
  counted <- run_files(descriptors, function(d) {
    # the library counts the lines it writes: reading them back costs as
    # much as writing them
    lines <- talvenor_call("perform_annotation_counted", descriptor_pointer(d))
    list(output = annotation_output_name(d), lines = lines)
  }, quiet = quiet, workers = workers, threads = threads, announce = function(r, label) {
    if (!quiet) message(sprintf("talvenor: %s: %s written to %s", label,
                                count_of(r$lines, "line"), r$output))
  })
  invisible(data.frame(
    file = vapply(descriptors, file_label, "", USE.NAMES = FALSE),
    output = vapply(counted, `[[`, "", "output"),
    lines_written = vapply(counted, function(r) as.numeric(r$lines), 0),
    stringsAsFactors = FALSE))
}

# Data lines of an output (the header not counted).
count_data_lines <- function(path) max(0, count_lines(path) - 1)

# Lines of a plain or gzip file, a last line without its line feed
# included, counted by the library (an output of tens of millions of lines
# takes R seconds); NA when the file is absent.
count_lines <- function(path) {
  if (!file.exists(path)) return(NA_real_)
  talvenor_call("count_file_lines", path)
}
