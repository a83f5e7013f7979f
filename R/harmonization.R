# Harmonization of a result file against a reference VCF panel.

# "~" in a path means nothing to the C library; other values pass unchanged so
# that the entry point's own checks report them.
expand_path_argument <- function(x) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) path.expand(x) else x
}

# A compressed output carries ".gz" (unless the given name has it already),
# and its log is named after it: "res.txt" gives "res.txt.gz" and
# "res.txt.log.gz". Plain outputs keep the given name and add ".log".
harmonization_output_name <- function(output, gzip) {
  if (is_single_name(output) && isTRUE(gzip) && !grepl("\\.gz$", output, ignore.case = TRUE)) {
    paste0(output, ".gz")
  } else {
    output
  }
}

harmonization_log_name <- function(output, gzip) {
  if (is_single_name(output) && isTRUE(gzip)) {
    paste0(sub("\\.gz$", "", output, ignore.case = TRUE), ".log.gz")
  } else {
    paste0(output, ".log")
  }
}

is_single_name <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

# The library names a compressed log "<output>.log.gz"; it takes the name
# built above once the run is done.
harmonization_run <- function(entry, output, gzip, ...) {
  result <- with_progress(FALSE, talvenor_call(entry, ...))
  written <- paste0(output, ".log.gz")
  log <- harmonization_log_name(output, gzip)
  if (isTRUE(gzip) && is_single_name(output) && log != written && file.exists(written)) {
    if (!file.rename(written, log)) {
      stop(talvenor_error(sprintf("Could not rename the log '%s' to '%s'.", written, log), log))
    }
  }
  invisible(result)
}

harmonize_gwas <- function(input, output, vcf, chr, id, alleles, sep = "\t",
                           vcf_alleles = FALSE, drop = FALSE, gzip = FALSE, threads = NULL,
                           quiet = FALSE) {
  use_threads(resolve_threads(threads))
  input <- expand_path_argument(input)
  output <- harmonization_output_name(expand_path_argument(output), gzip)
  vcf <- expand_path_argument(vcf)
  preflight_paths(input, vcf, output)
  harmonization_run("perform_harmonization", output, gzip, input, output, vcf, chr, id, alleles,
                    sep, vcf_alleles, drop, gzip)
  log <- harmonization_log_name(output, gzip)
  announce_harmonization(input, output, log, quiet)
  invisible(c(output = output, log = log))
}

# Inputs that cannot be read and an output folder that cannot be written
# stop the run before the panel is loaded.
preflight_paths <- function(input, vcf, output) {
  for (path in list(input, vcf)) {
    if (!is.character(path) || length(path) != 1L || is.na(path)) next
    reason <- unreadable_reason(path)
    if (!is.null(reason)) stop(talvenor_error(sprintf("cannot read input '%s': %s", path, reason),
                                              file = path))
  }
  if (is.character(output) && length(output) == 1L && !is.na(output) && nzchar(output)) {
    reason <- unwritable_folder_reason(output)
    if (!is.null(reason)) stop(talvenor_error(sprintf("cannot write output '%s': %s", output, reason),
                                              file = output))
  }
}

announce_harmonization <- function(input, output, log, quiet, counts = NULL) {
  if (quiet) return(invisible())
  changes <- if (length(counts) > 0) paste0(", ", paste(sprintf("%s %s", tolower(names(counts)),
                                                                  format_count(counts)),
                                                          collapse = ", ")) else ""
  message(sprintf("talvenor: %s: %s lines written to %s, %s log lines in %s%s", input,
                  format_count(count_data_lines(output)), output,
                  format_count(count_data_lines(log) + 1), log, changes))
}

harmonize_gwas_by_position <- function(input, output, vcf, id, chr, pos, alleles, flip = FALSE,
                                       sep = "\t", drop = FALSE, gzip = FALSE,
                                       threads = NULL, quiet = FALSE) {
  use_threads(resolve_threads(threads))
  input <- expand_path_argument(input)
  output <- harmonization_output_name(expand_path_argument(output), gzip)
  vcf <- expand_path_argument(vcf)
  preflight_paths(input, vcf, output)
  # The library prints its summary on the console; keep a copy to return the
  # counts, and show it as it would have been shown.
  summary <- utils::capture.output(
    harmonization_run("perform_harmonization_by_pos", output, gzip, input, output, vcf, id, chr,
                      pos, alleles, flip, sep, drop, gzip),
    type = "output")
  if (!quiet && length(summary) > 0) message(paste(summary, collapse = "\n"))
  invisible(parse_harmonization_summary(summary))
}

# " Name: count" lines under "WARNINGS:" and "CHANGES:" to a named integer vector.
parse_harmonization_summary <- function(lines) {
  counts <- grep("^ .*: -?[0-9]+$", lines, value = TRUE)
  values <- as.integer(sub("^.*: (-?[0-9]+)$", "\\1", counts))
  names(values) <- sub("^ (.*): -?[0-9]+$", "\\1", counts)
  values
}
