# Annotation: every marker of a result file gets the names of the regions
# (genes) near it, sorted into distance bins.

# PREFIX followed by the input's name, as the library names the output.
annotation_output_name <- function(descriptor) {
  d <- as.list(descriptor)
  prefix <- d$properties[d$properties[, 1] == "PREFIX", 2]
  paste0(if (length(prefix) > 0) prefix[[1]] else "", d$name)
}

annotate_gwas <- function(script, workers = 1, threads = NULL, quiet = FALSE) {
  threads <- resolve_threads(threads)
  descriptors <- read_script(script)
  on.exit(for (d in descriptors) release_descriptor(d), add = TRUE)
  refuse_shared_outputs(descriptors, "annotate_gwas")
  outputs <- run_files(descriptors, function(d) {
    talvenor_call("perform_annotation", descriptor_pointer(d))
    annotation_output_name(d)
  }, quiet = quiet, workers = workers, threads = threads)
  invisible(unlist(outputs, use.names = FALSE))
}
