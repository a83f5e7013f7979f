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
  # what the library prints (translated chromosome names) is shown as a
  # message after the summary, so that suppressMessages() silences it too
  # the library returns the lines it wrote to the output and the log:
  # reading them back would cost as much as the pass
  printed <- utils::capture.output(
    written <- harmonization_run("perform_harmonization_counted", output, gzip, input, output,
                                 vcf, chr, id, alleles, sep, vcf_alleles, drop, gzip),
    type = "output")
  log <- harmonization_log_name(output, gzip)
  counted <- log_kind_counts(log)
  announce_harmonization(input, output, log, quiet, c(summary_lines(counted$kinds), printed),
                         log_lines = counted$lines, data_lines = written[1])
  invisible(structure(c(output = output, log = log), counts = counted$kinds))
}

# The kinds of log lines of a harmonization by identifier, named as the
# position summary names its own. A line counts for the first text it
# holds: the chromosome's " is not in the map." must go before the marker's.
log_kinds <- list(
  warnings = c("Chromosome name is not in VCF" = "(WARNING) Chromosome ",
               "Marker is not in VCF" = " is not in the map.",
               "Variation type mismatch in input file and VCF" = " doesn't match type in the map.",
               "Alleles mismatch in input file and VCF" = " don't match alleles in the map.",
               "Unrecognized alleles in input file" = " don't match the specified variation type.",
               "Identifier format is not recognized in input file" = " identifier doesn't follow ",
               "Position is not numeric in input file" = " can't be parsed to integer."),
  changes = c("Alleles changed" = ": Alleles ", "ID changed" = " changed to "))

# The log's lines by kind (`kinds`: warnings first, then changes, as in the
# position summary) and in all (`lines`), from one pass over it.
log_kind_counts <- function(log) {
  counts <- if (file.exists(log)) {
    talvenor_call("count_log_kinds", log, unname(log_kinds$warnings), unname(log_kinds$changes))
  } else {
    rep(NA_real_, length(log_kinds$warnings) + length(log_kinds$changes) + 1L)
  }
  # integers, as the position summary's counts, unless one is too large
  if (all(counts <= .Machine$integer.max, na.rm = TRUE)) counts <- as.integer(counts)
  kinds <- counts[-length(counts)]
  list(kinds = stats::setNames(kinds, c(names(log_kinds$warnings), names(log_kinds$changes))),
       lines = counts[length(counts)])
}

# The summary block of both harmonizations: "WARNINGS:", one " name: count"
# line per kind of warning, "CHANGES:", one line per kind of change.
summary_lines <- function(counts, warning_count = length(log_kinds$warnings)) {
  warnings <- seq_len(warning_count)
  shown <- sprintf(" %s: %s", names(counts), format(counts, scientific = FALSE, trim = TRUE))
  c("WARNINGS:", shown[warnings], "CHANGES:", shown[-warnings])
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

announce_harmonization <- function(input, output, log, quiet, summary = character(),
                                   log_lines = NULL, data_lines = NULL) {
  if (quiet) return(invisible())
  if (is.null(log_lines)) log_lines <- count_lines(log)
  if (is.null(data_lines)) data_lines <- count_data_lines(output)
  message(paste(c(sprintf("talvenor: %s: %s written to %s, %s in %s", input,
                          count_of(data_lines, "line"), output,
                          count_of(log_lines, "log line"), log),
                  summary), collapse = "\n"))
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
    written <- harmonization_run("perform_harmonization_by_pos_counted", output, gzip, input,
                                 output, vcf, id, chr, pos, alleles, flip, sep, drop, gzip),
    type = "output")
  announce_harmonization(input, output, harmonization_log_name(output, gzip), quiet, summary,
                         log_lines = written[2], data_lines = written[1])
  invisible(parse_harmonization_summary(summary))
}

# " Name: count" lines under "WARNINGS:" and "CHANGES:" to a named integer vector.
parse_harmonization_summary <- function(lines) {
  counts <- grep("^ .*: -?[0-9]+$", lines, value = TRUE)
  values <- as.integer(sub("^.*: (-?[0-9]+)$", "\\1", counts))
  names(values) <- sub("^ (.*): -?[0-9]+$", "\\1", counts)
  values
}
