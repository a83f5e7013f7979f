# The commands of the script language as the library reads them: how many
# argument words each needs, and which operations use it. One table serves
# the script check, the script writer and the help text, so they cannot
# disagree on what a command is.

script_operations <- c(qc = "quality_check", format = "format_gwas", annotate = "annotate_gwas",
                       independent = "select_independent", sample = "sample_common_markers")

# Columns each operation looks for in a result file's header.
operation_columns <- list(
  qc = c("MARKER", "ALLELE1", "ALLELE2", "CHR", "POSITION", "STRAND", "PVALUE", "EFFECT",
         "STDERR", "FREQLABEL", "HWE_PVAL", "CALLRATE", "N", "IMPUTED", "USED_FOR_IMP",
         "IMP_QUALITY", "AVPOSTPROB"),
  format = c("MARKER", "ALLELE1", "ALLELE2", "CHR", "POSITION", "STRAND", "PVALUE", "EFFECT",
             "STDERR", "FREQLABEL", "HWE_PVAL", "CALLRATE", "N", "IMPUTED", "USED_FOR_IMP",
             "IMP_QUALITY", "AVPOSTPROB"),
  annotate = c("MARKER", "CHR", "POSITION"),
  independent = c("MARKER", "CHR", "PVALUE"),
  sample = c("MARKER", "FREQLABEL", "IMP_QUALITY"))

# Columns an operation reads only when the script names them (no default).
declared_only_columns <- list(qc = "LOG10_PVALUE")

# name, argument words needed, operations (all: every one), and the column
# keywords a column command sets.
script_commands <- function() {
  all <- names(script_operations)
  qc_format <- c("qc", "format")
  rows <- list(
    list("MARKER", 1, all, "MARKER"),
    list("ALLELE", 2, c("qc", "format"), c("ALLELE1", "ALLELE2")),
    list("CHR", 1, c("qc", "format", "annotate", "independent"), "CHR"),
    list("POSITION", 1, c("qc", "format", "annotate"), "POSITION"),
    list("STRAND", 1, qc_format, "STRAND"),
    list("PVALUE", 1, c("qc", "format", "independent"), "PVALUE"),
    list("LOG10_PVALUE", 1, "qc", "LOG10_PVALUE"),
    list("EFFECT", 1, qc_format, "EFFECT"),
    list("STDERR", 1, qc_format, "STDERR"),
    list("FREQLABEL", 1, c("qc", "format", "sample"), "FREQLABEL"),
    list("HWE_PVAL", 1, qc_format, "HWE_PVAL"),
    list("CALLRATE", 1, qc_format, "CALLRATE"),
    list("N", 1, qc_format, "N"),
    list("IMPUTED", 1, qc_format, "IMPUTED"),
    list("USED_FOR_IMP", 1, qc_format, "USED_FOR_IMP"),
    list("IMP_QUALITY", 1, c("qc", "format", "sample"), "IMP_QUALITY"),
    list("AVPOSTPROB", 1, qc_format, "AVPOSTPROB"),
    list("MAF", 1, c("qc", "format", "sample"), NULL),
    list("IMP", 1, c("qc", "format", "sample"), NULL),
    list("HQ_SNP", 1, qc_format, NULL),
    list("REGIONS_DEVIATION", 1, "annotate", NULL),
    list("LD", 1, "independent", NULL),
    list("ANALYZE", 0, all, NULL),
    list("OUTFILE", 0, all, NULL),
    list("BOXPLOTWIDTH", 1, "qc", NULL),
    list("MISSING", 1, c("qc", "format", "independent", "sample"), NULL),
    list("PREFIX", 1, all, NULL),
    list("REFERENCE", 1, "qc", NULL),
    list("CASESENSITIVE", 1, all, NULL),
    list("GC", 1, "format", NULL),
    list("GENOMICCONTROL", 1, "format", NULL),
    list("ORDER", 1, "format", NULL),
    list("SEPARATOR", 1, all, NULL),
    list("VERBOSITY", 1, "qc", NULL),
    list("RENAME", 2, "format", NULL),
    list("REGIONS_FILE", 1, "annotate", NULL),
    list("REGIONS_FILE_SEPARATOR", 1, "annotate", NULL),
    list("REGIONS_APPEND", 1, "annotate", NULL),
    list("REGION_NAME", 1, "annotate", NULL),
    list("REGION_CHR", 1, "annotate", NULL),
    list("REGION_START", 1, "annotate", NULL),
    list("REGION_END", 1, "annotate", NULL),
    list("MAP_FILE", 1, "annotate", NULL),
    list("MAP_FILE_SEPARATOR", 1, "annotate", NULL),
    list("MAP_MARKER", 1, "annotate", NULL),
    list("MAP_CHR", 1, "annotate", NULL),
    list("MAP_POSITION", 1, "annotate", NULL),
    list("LD_FILE", 2, "independent", NULL),
    list("LD_FILE_SEPARATOR", 1, "independent", NULL),
    list("LD_MARKER", 2, "independent", NULL),
    list("LD_VALUE", 1, "independent", NULL),
    list("PROCESS", 1, all, NULL))
  commands <- lapply(rows, function(r) list(name = r[[1]], arguments = r[[2]],
                                            operations = r[[3]], columns = r[[4]]))
  names(commands) <- vapply(rows, `[[`, "", 1)
  commands
}

# "qc" or "quality_check" to "qc".
operation_key <- function(operation) {
  if (!is.character(operation) || length(operation) != 1L || is.na(operation))
    stop(talvenor_error("'operation' must be one of the operation names."))
  if (operation %in% names(script_operations)) return(operation)
  at <- match(operation, script_operations)
  if (is.na(at)) {
    stop(talvenor_error(sprintf("unknown operation '%s'; one of %s", operation,
                                paste(names(script_operations), collapse = ", "))))
  }
  names(script_operations)[at]
}

# Words of a script line, as the library splits them.
script_words <- function(line) {
  words <- strsplit(line, "[ \t]+")[[1]]
  words[nzchar(words)]
}

# The command a mistyped word most likely meant, or NULL when none is close.
closest_command <- function(word, names) {
  plain <- function(x) gsub("[^A-Z0-9]", "", toupper(x))
  exact <- names[plain(names) == plain(word)]
  if (length(exact) > 0) return(exact[1])
  distance <- utils::adist(toupper(word), names)[1, ]
  best <- which.min(distance)
  if (distance[best] <= max(1, min(3, nchar(word) %/% 4))) names[best] else NULL
}
