# Alignment of a result file's effect alleles to a reference VCF panel.

alignment_statuses <- c("kept", "swapped", "flipped", "flipped_swapped",
                        "palindromic_resolved", "ambiguous", "not_found", "allele_mismatch")

alignment_roles <- c("chr", "pos", "effect_allele", "other_allele", "effect", "odds_ratio",
                     "freq", "signed")

alignment_columns <- function(columns) {
  if (!is.character(columns) || is.null(names(columns)) || any(!nzchar(names(columns))))
    stop(talvenor_error(paste0("'columns' must be a named character vector: ",
                               "c(chr = , pos = , effect_allele = , other_allele = , ...).")))
  unknown <- setdiff(names(columns), alignment_roles)
  if (length(unknown) > 0L)
    stop(talvenor_error(sprintf("'columns' has no role '%s'; the roles are %s.", unknown[1],
                                paste(alignment_roles, collapse = ", "))))
  missing <- setdiff(alignment_roles[1:4], names(columns))
  if (length(missing) > 0L)
    stop(talvenor_error(sprintf("'columns' must name the '%s' column.", missing[1])))
  twice <- names(columns)[duplicated(names(columns)) & names(columns) != "signed"]
  if (length(twice) > 0L)
    stop(talvenor_error(sprintf("'columns' gives the '%s' role twice.", twice[1])))
  if (anyNA(columns) || any(!nzchar(trimws(columns))))
    stop(talvenor_error("'columns' holds a blank column name."))
  columns
}

align_alleles <- function(input, output, vcf, columns, sep = "\t", margin = 0.08,
                          frequency_field = "AF", drop = character(), threads = NULL,
                          quiet = FALSE) {
  threads <- resolve_threads(threads)
  input <- expand_path_argument(input)
  output <- expand_path_argument(output)
  vcf <- expand_path_argument(vcf)
  columns <- alignment_columns(columns)
  if (!is.numeric(margin) || length(margin) != 1L || is.na(margin) || margin < 0 ||
      margin >= 0.5)
    stop(talvenor_error("'margin' must be one number from 0 to below 0.5."))
  if (!is.character(drop) || anyNA(drop) || length(setdiff(drop, alignment_statuses)) > 0L)
    stop(talvenor_error(sprintf("'drop' takes alignment statuses: %s.",
                                paste(alignment_statuses, collapse = ", "))))
  log <- if (is.character(output) && length(output) == 1L) paste0(output, ".log")
  refuse_replaced_reads(c(output, log), input, c(input, vcf))
  use_threads(threads)
  result <- with_progress(quiet, talvenor_call("perform_allele_alignment", input, output, vcf,
                                               columns, sep, as.numeric(margin),
                                               frequency_field, unique(drop), log))
  counts <- stats::setNames(as.integer(result), names(result))
  # a wrong panel, or a misspelt field, would otherwise pass without a word
  if (attr(result, "indexed") == 0)
    warning(talvenor_warning(sprintf(paste(
      "'%s' has no record to align to (FILTER PASS or '.', REF of A/C/G/T, ALT of A/C/G/T",
      "or <DEL>): every line is not_found."), vcf), vcf))
  else if (attr(result, "with_frequency") == 0)
    warning(talvenor_warning(sprintf(
      "'%s' gives no INFO/%s frequency: A/T and C/G SNPs cannot be resolved.", vcf,
      frequency_field), vcf))
  if (!quiet) message(alignment_summary(input, vcf, counts, drop))
  invisible(counts)
}

# The outputs of one run never replace a file it reads (the library refuses
# too, but without saying why).
refuse_replaced_reads <- function(outputs, input, reads) {
  if (!is.character(outputs) || !is.character(reads) || anyNA(c(outputs, reads))) return()
  hit <- match(output_path_key(outputs), output_path_key(reads))
  at <- which(!is.na(hit))
  if (length(at) > 0L)
    stop(talvenor_error(sprintf("The output '%s' of '%s' would replace the input '%s'.",
                                outputs[at[1]], input, reads[hit[at[1]]]), file = input))
}

alignment_summary <- function(input, vcf, counts, drop) {
  written <- sum(counts[setdiff(names(counts), drop)])
  shown <- counts[counts > 0 | names(counts) %in% c("kept", "swapped")]
  c(sprintf("Aligned '%s' to '%s': %d lines read, %d written", input, vcf, sum(counts),
            written),
    sprintf("\n  %-21s %d%s", names(shown), shown,
            ifelse(names(shown) %in% drop, " (dropped)", "")))
}

# The shell's form: one option per column role.
align_alleles_cli <- function(input, output, vcf, chr, pos, effect_allele, other_allele,
                              effect = NULL, odds_ratio = NULL, freq = NULL, signed = NULL,
                              sep = "\t", margin = 0.08, frequency_field = "AF",
                              drop = character(), threads = NULL, quiet = FALSE) {
  columns <- c(chr = chr, pos = pos, effect_allele = effect_allele,
               other_allele = other_allele, effect = effect, odds_ratio = odds_ratio,
               freq = freq)
  if (!is.null(signed)) columns <- c(columns, stats::setNames(signed, rep("signed", length(signed))))
  align_alleles(input, output, vcf, columns, sep = sep, margin = margin,
                frequency_field = frequency_field, drop = drop, threads = threads, quiet = quiet)
}
