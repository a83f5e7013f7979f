# write_script(): a ready script for result files of the common association
# tools, from the header names those tools write (their manuals'
# descriptions of the output columns).

# Candidates per column keyword, in order of preference. Names compare
# without case. The first candidate present is taken; when another one is
# present too, the choice is said.
header_candidates <- list(
  MARKER = c("MARKER", "SNP", "ID", "SNPID", "MarkerID", "MarkerName", "rsid", "variant_id",
             "id", "alternate_ids", "RSID", "rs_id"),
  ALLELE1 = c("ALLELE1", "A1", "EA", "effect_allele", "Allele1", "allele_B", "alleleB", "ALT"),
  ALLELE2 = c("ALLELE2", "A2", "NEA", "ALLELE0", "other_allele", "Allele2", "OMITTED", "allele_A",
              "alleleA", "REF"),
  CHR = c("CHR", "#CHROM", "CHROM", "chromosome", "chrom"),
  POSITION = c("POSITION", "BP", "POS", "base_pair_location", "position", "GENPOS"),
  STRAND = c("STRAND"),
  PVALUE = c("PVALUE", "P", "P_BOLT_LMM", "p.value", "P-value", "p_value", "PVAL",
             "frequentist_add_pvalue", "P_BOLT_LMM_INF", "p.value.NA"),
  LOG10_PVALUE = c("LOG10P", "NEG_LOG10_P", "LOG10_P", "neg_log_10_p_value"),
  EFFECT = c("EFFECT", "BETA", "Effect", "frequentist_add_beta_1", "beta"),
  STDERR = c("STDERR", "SE", "StdErr", "standard_error", "frequentist_add_se_1", "LOG(OR)_SE"),
  FREQLABEL = c("FREQLABEL", "A1_FREQ", "A1FREQ", "AF1", "AF_Allele2", "Freq1", "EAF",
                "effect_allele_frequency", "all_maf", "MAF", "FRQ"),
  HWE_PVAL = c("HWE_PVAL", "HWE_P", "P_HWE", "hwe"),
  CALLRATE = c("CALLRATE", "CALL_RATE"),
  N = c("N", "OBS_CT", "NMISS", "all_total", "n", "TotalSampleSize"),
  IMPUTED = c("IMPUTED"),
  USED_FOR_IMP = c("USED_FOR_IMP"),
  IMP_QUALITY = c("IMP_QUALITY", "INFO", "imputationInfo", "MACH_R2", "Rsq", "info"),
  AVPOSTPROB = c("AVPOSTPROB", "average_maximum_posterior_call"))

# Columns that look like a keyword but do not hold what it means.
header_not_meant <- c(
  OR = "an odds ratio, not an effect on the log scale",
  odds_ratio = "an odds ratio, not an effect on the log scale",
  frequentist_add_OR_1 = "an odds ratio, not an effect on the log scale",
  F_MISS = "a missing fraction, not a call rate",
  F_A = "the allele frequency in cases only",
  F_U = "the allele frequency in controls only",
  R2 = "a regression r-squared, not an imputation quality")

# The header's columns for each keyword, and the notes that explain them.
map_header <- function(header) {
  upper <- toupper(header)
  used <- character()
  notes <- character()
  candidates <- header_candidates
  # SAIGE's effect allele is Allele2 (its frequency and count columns say so)
  if (any(c("AF_ALLELE2", "AC_ALLELE2") %in% upper)) {
    candidates$ALLELE1 <- c("Allele2", candidates$ALLELE1)
    candidates$ALLELE2 <- c("Allele1", candidates$ALLELE2)
    notes <- c(notes, "Allele2 is the effect allele (its frequency is AF_Allele2)")
  }
  # PLINK 2 names the effect allele A1 and the other REF or ALT row by row;
  # only OMITTED holds the other allele on every row
  if ("A1" %in% upper && !"OMITTED" %in% upper && !"A2" %in% upper)
    candidates$ALLELE2 <- setdiff(candidates$ALLELE2, c("REF", "ALT"))
  if ("A1" %in% upper) candidates$ALLELE1 <- setdiff(candidates$ALLELE1, "ALT")
  # BOLT-LMM's GENPOS is a genetic position when BP is there
  if ("BP" %in% upper && "GENPOS" %in% upper)
    notes <- c(notes, "GENPOS left unmapped: beside BP it is the genetic position (cM)")
  mapping <- stats::setNames(rep(NA_character_, length(candidates)), names(candidates))
  for (keyword in names(candidates)) {
    present <- header[match(toupper(candidates[[keyword]]), upper, nomatch = 0L)]
    present <- setdiff(present, used)
    if (keyword == "POSITION" && "BP" %in% upper) present <- setdiff(present, header[upper == "GENPOS"])
    if (length(present) == 0L) next
    mapping[[keyword]] <- present[1]
    used <- c(used, present[1])
    if (length(present) > 1L)
      notes <- c(notes, sprintf("%s: chose %s over %s", keyword, present[1],
                                paste(present[-1], collapse = ", ")))
  }
  # -log10 p-values stand in for the p-values only where there are none
  if (!is.na(mapping[["LOG10_PVALUE"]])) {
    column <- mapping[["LOG10_PVALUE"]]
    if (!is.na(mapping[["PVALUE"]])) {
      mapping[["LOG10_PVALUE"]] <- NA_character_
      used <- setdiff(used, column)
      notes <- c(notes, sprintf("%s left unmapped: the p-values are read from %s", column,
                                mapping[["PVALUE"]]))
    } else {
      notes <- c(notes, sprintf("%s read as -log10 p-values (LOG10_PVALUE)", column))
    }
  }
  odd <- header[toupper(header) %in% toupper(names(header_not_meant))]
  for (column in odd) {
    notes <- c(notes, sprintf("%s left unmapped: %s", column,
                              header_not_meant[[match(toupper(column), toupper(names(header_not_meant)))]]))
  }
  list(mapping = mapping, unmatched = setdiff(header, used), notes = notes)
}

write_script <- function(files, script = "talvenor_script.txt", prefix = "qc_", quiet = FALSE,
                         reference = NULL) {
  if (!is.character(files) || length(files) == 0L || anyNA(files))
    stop(talvenor_error("'files' must name at least one result file."))
  if (!is.character(script) || length(script) != 1L || is.na(script) || !nzchar(script))
    stop(talvenor_error("'script' must be the name of one file to write."))
  if (!is.character(prefix) || length(prefix) != 1L || is.na(prefix) || !nzchar(prefix))
    stop(talvenor_error("'prefix' must be one non-empty text."))
  if (!is.null(reference) && (!is.character(reference) || length(reference) != 1L ||
                             is.na(reference) || !nzchar(reference)))
    stop(talvenor_error("'reference' must be the name of one VCF file."))
  for (file in c(files, reference)) {
    reason <- unreadable_reason(file)
    if (!is.null(reason)) stop(talvenor_error(sprintf("cannot read '%s': %s", file, reason),
                                              file = file))
  }
  replaced <- files[normalizePath(files, winslash = "/") ==
                      normalizePath(script, winslash = "/", mustWork = FALSE)]
  if (length(replaced) > 0)
    stop(talvenor_error(sprintf("The script '%s' would replace the input '%s'.", script,
                                replaced[1]), file = script))
  lines <- c("# Written by talvenor::write_script() from the files' headers", paste("PREFIX", prefix))
  if (!is.null(reference)) lines <- c(lines, paste("REFERENCE", reference))
  current <- stats::setNames(names(header_candidates), names(header_candidates))
  separator <- NULL
  report <- character()
  mappings <- list()
  for (file in files) {
    header_line <- first_line(file)
    detected <- header_separator(header_line)
    header <- split_header(header_line, detected)
    mapped <- map_header(header)
    mappings[[file]] <- mapped
    if (!identical(detected, separator)) {
      lines <- c(lines, paste("SEPARATOR", detected))
      separator <- detected
    }
    wanted <- ifelse(is.na(mapped$mapping), names(mapped$mapping), mapped$mapping)
    changed <- names(wanted)[wanted != current[names(wanted)]]
    for (keyword in changed) {
      if (keyword == "ALLELE1" || keyword == "ALLELE2") next
      lines <- c(lines, paste(keyword, wanted[[keyword]]))
    }
    if (any(c("ALLELE1", "ALLELE2") %in% changed))
      lines <- c(lines, paste("ALLELE", wanted[["ALLELE1"]], wanted[["ALLELE2"]]))
    current[names(wanted)] <- wanted
    lines <- c(lines, paste("PROCESS", file))
    found <- mapped$mapping[!is.na(mapped$mapping)]
    report <- c(report, sprintf("talvenor: %s", file),
                wrap_list(sprintf("%s=%s", names(found), found), "  columns: "),
                if (length(mapped$unmatched) > 0)
                  paste("  unmatched:", paste(mapped$unmatched, collapse = ", ")),
                if (length(mapped$notes) > 0) paste("  note:", mapped$notes))
  }
  # the library's writer: the script takes its name when complete, and a
  # failed write says why
  talvenor_call("place_text", paste0(paste(lines, collapse = "\n"), "\n"), script)
  if (!quiet) message(paste(c(report, sprintf("talvenor: script written to %s", script)),
                            collapse = "\n"))
  invisible(structure(script, mappings = mappings))
}

first_line <- function(path) {
  connection <- gzfile(path, "rb")
  on.exit(close(connection))
  line <- readLines(connection, n = 1L, warn = FALSE)
  if (length(line) == 0L) return("")
  sub("\r$", "", sub("^\ufeff", "", line, useBytes = TRUE), useBytes = TRUE)
}

# The separator keyword for a header line.
header_separator <- function(line) {
  if (grepl("\t", line, fixed = TRUE)) "TAB"
  else if (grepl(",", line, fixed = TRUE)) "COMMA"
  else if (grepl(";", line, fixed = TRUE)) "SEMICOLON"
  else "WHITESPACE"
}

# A script file, as opposed to a result file: it holds a PROCESS line.
is_script_file <- function(path) {
  if (is.null(unreadable_reason(path))) {
    connection <- file(path, "rb")
    on.exit(close(connection))
    magic <- readBin(connection, "raw", 2L)
    if (length(magic) == 2L && magic[1] == as.raw(0x1f) && magic[2] == as.raw(0x8b)) return(FALSE)
  }
  lines <- tryCatch(readLines(path, n = 10000L, warn = FALSE), error = function(e) character())
  any(grepl("^[ \t]*PROCESS[ \t]", lines))
}

# An operation's script: the one given, or one written for result files
# into the session's temporary folder.
script_for <- function(script, files, operation, quiet) {
  if (!is.null(files)) {
    if (!missing_script(script))
      stop(talvenor_error("give either 'script' or 'files', not both."))
    path <- tempfile(paste0("talvenor_", operation, "_"), fileext = ".txt")
    return(write_script(files, path, prefix = paste0(operation, "_"), quiet = quiet))
  }
  if (missing_script(script)) stop(talvenor_error("'script' must be the name of one script file."))
  if (is.character(script) && length(script) >= 1L && !anyNA(script) &&
      (length(script) > 1L || (is.null(unreadable_reason(script)) && !is_script_file(script)))) {
    path <- tempfile(paste0("talvenor_", operation, "_"), fileext = ".txt")
    return(write_script(script, path, prefix = paste0(operation, "_"), quiet = quiet))
  }
  script
}

missing_script <- function(script) is.null(script)
