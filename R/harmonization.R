# Harmonization of a result file against a reference VCF panel.

# "~" in a path means nothing to the C library; other values pass unchanged so
# that the entry point's own checks report them.
expand_path_argument <- function(x) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) path.expand(x) else x
}

harmonization_log_name <- function(output, gzip) {
  if (is.character(output) && length(output) == 1L && isTRUE(gzip)) {
    paste0(output, ".log.gz")
  } else {
    paste0(output, ".log")
  }
}

harmonize_gwas <- function(input, output, vcf, chr, id, alleles, sep = "\t",
                           vcf_alleles = FALSE, drop = FALSE, gzip = FALSE, threads = NULL) {
  use_threads(resolve_threads(threads))
  input <- expand_path_argument(input)
  output <- expand_path_argument(output)
  vcf <- expand_path_argument(vcf)
  with_progress(FALSE, talvenor_call("perform_harmonization", input, output, vcf, chr, id,
                                     alleles, sep, vcf_alleles, drop, gzip))
  invisible(c(output = output, log = harmonization_log_name(output, gzip)))
}

harmonize_gwas_by_position <- function(input, output, vcf, id, chr, pos, alleles, flip = FALSE,
                                       sep = "\t", drop = FALSE, gzip = FALSE,
                                       threads = NULL) {
  use_threads(resolve_threads(threads))
  input <- expand_path_argument(input)
  output <- expand_path_argument(output)
  vcf <- expand_path_argument(vcf)
  # The library prints its summary on the console; keep a copy to return the
  # counts, and show it as it would have been shown.
  summary <- utils::capture.output(
    invisible(with_progress(FALSE, talvenor_call("perform_harmonization_by_pos", input, output,
                                                 vcf, id, chr, pos, alleles, flip, sep, drop,
                                                 gzip))),
    type = "output")
  cat(summary, sep = "\n")
  invisible(parse_harmonization_summary(summary))
}

# " Name: count" lines under "WARNINGS:" and "CHANGES:" to a named integer vector.
parse_harmonization_summary <- function(lines) {
  counts <- grep("^ .*: -?[0-9]+$", lines, value = TRUE)
  values <- as.integer(sub("^.*: (-?[0-9]+)$", "\\1", counts))
  names(values) <- sub("^ (.*): -?[0-9]+$", "\\1", counts)
  values
}
