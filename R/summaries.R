# The figures a user looks for after each file: one console line, the same
# figures as columns of the result, warnings for what needs a look, and a
# box at the top of the file's report page.
#
# The quality check's figures are a table of entries; a further figure is one
# more entry: its column name, how it is read from the run (`read`, given the
# entry point's result and the text report's lines), how the summary line
# shows it (`show`) and, optionally, when it deserves a warning (`warn`).

qc_figures <- function(reference = FALSE) {
  figures <- list(
    list(name = "markers", read = function(result, report) report_markers(report),
         show = function(x) count_of(x, "marker")),
    list(name = "lambda", read = function(result, report) qq_lambda(result[[3]], "Unfiltered"),
         show = function(x) sprintf("lambda %s", format_lambda(x)),
         warn = function(x) if (!is.na(x) && (x > 1.1 || x < 0.9))
           sprintf("genomic-control lambda %s is outside [0.9, 1.1]", format_lambda(x))),
    list(name = "lambda_hq", read = function(result, report) qq_lambda(result[[3]], "high quality"),
         show = function(x) sprintf("high-quality lambda %s", format_lambda(x))),
    list(name = "duplicates", read = function(result, report) report_duplicates(report),
         show = function(x) count_of(x, "duplicated marker"),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s marker %s duplicated", format_count(x), if (x == 1) "name is" else "names are")),
    list(name = "implausible_pvalue", read = function(result, report) report_implausible(report, "P-value"),
         show = function(x) sprintf("implausible p %s", format_count(x)),
         warn = implausible_warning("p-values")),
    list(name = "implausible_stderr", read = function(result, report) report_implausible(report, "Standard error"),
         show = function(x) sprintf("se %s", format_count(x)),
         warn = implausible_warning("standard errors")),
    list(name = "implausible_freq", read = function(result, report) report_implausible(report, "Minor allele frequency"),
         show = function(x) sprintf("freq %s", format_count(x)),
         warn = implausible_warning("allele frequencies")),
    list(name = "missing_columns", read = function(result, report) report_missing_columns(report),
         show = function(x) if (nzchar(x)) sprintf("missing columns: %s", x) else "no missing columns"),
    list(name = "pz_correlation", read = function(result, report) consistency_figure(result, "pz_correlation"),
         show = function(x) sprintf("p/effect correlation %s", format_correlation(x)),
         warn = function(x) if (!is.na(x) && x < PZ_CORRELATION_LIMIT)
           sprintf("-log10 p-values correlate at only %s with those of effect and standard error",
                   format_correlation(x))),
    list(name = "pz_mismatches", read = function(result, report) consistency_figure(result, "pz_mismatches"),
         show = function(x) sprintf("p/effect mismatches %s", format_count(x)),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s %s more than tenfold from %s of effect and standard error", format_count(x),
                   if (x == 1) "p-value differs" else "p-values differ", if (x == 1) "that" else "those")),
    list(name = "variant_duplicates", read = function(result, report) consistency_figure(result, "variant_duplicates"),
         show = function(x) count_of(x, "duplicated variant"),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s %s more than once under chromosome, position and alleles", format_count(x),
                   if (x == 1) "variant is listed" else "variants are listed")))
  if (reference) figures <- c(figures, reference_figures())
  figures
}

# Below this the p-values and their effects and errors hardly tell one story
# (a one-sided test or rounding keeps it near 1; another column's p-values
# bring it near 0).
PZ_CORRELATION_LIMIT <- 0.9

# A figure of the checks across columns (the entry point's seventh element;
# NA where a file lacks their columns).
consistency_figure <- function(result, name) {
  figures <- if (length(result) >= 7L) result[[7]] else NULL
  if (is.null(figures) || !name %in% names(figures)) NA_real_ else as.numeric(figures[[name]])
}

# With a reference panel: what was found in it and how the frequencies agree.
# NA throughout for a file whose panel could not be used (no chromosome,
# position or allele columns); the first entry says so.
reference_figures <- function() {
  panel <- function(name) function(result, report) {
    figures <- if (length(result) >= 8L && !is.null(result[[8]])) result[[8]]$figures
    if (is.null(figures)) NA_real_ else unname(figures[[name]])
  }
  list(
    list(name = "ref_matched", read = panel("ref_matched"),
         show = function(x) sprintf("%s in the panel", format_count(x)),
         warn = function(x) if (is.na(x))
           "the reference panel was not used: it needs the CHR, POSITION and ALLELE columns"
         else if (x == 0) "no marker was found in the reference panel (another genome build or chromosome naming?)"),
    list(name = "ref_allele_mismatches", read = panel("ref_allele_mismatches"),
         show = function(x) sprintf("allele mismatches %s", format_count(x)),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s marker%s with alleles that match no panel record at their position",
                   format_count(x), if (x == 1) "" else "s")),
    list(name = "ref_strand_flips", read = panel("ref_strand_flips"),
         show = function(x) sprintf("strand flips %s", format_count(x)),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s marker%s on the other strand than the panel", format_count(x),
                   if (x == 1) "" else "s")),
    list(name = "ref_palindromic", read = panel("ref_palindromic"),
         show = function(x) sprintf("palindromic %s", format_count(x))),
    list(name = "ref_af_correlation", read = panel("ref_af_correlation"),
         show = function(x) sprintf("panel frequency r %s", format_correlation(x)),
         warn = function(x) if (!is.na(x) && x < 0.9)
           sprintf("effect-allele frequencies correlate with the panel's at r = %s (flipped alleles or another ancestry?)",
                   format_correlation(x))),
    list(name = "ref_af_outliers", read = panel("ref_af_outliers"),
         show = function(x) sprintf("frequencies off by > 0.2: %s", format_count(x)),
         warn = function(x) if (!is.na(x) && x > 0)
           sprintf("%s marker%s with a frequency more than 0.2 from the panel's",
                   format_count(x), if (x == 1) "" else "s")))
}

implausible_warning <- function(what) {
  force(what)
  function(x) if (!is.na(x) && x > 0)
    sprintf("%s implausible %s", format_count(x), if (x == 1) sub("s$", "", what) else what)
}

format_count <- function(x) {
  ifelse(is.na(x), "NA", vapply(x, format, "", big.mark = ",", scientific = FALSE))
}
format_lambda <- function(x) ifelse(is.na(x), "NA", sprintf("%.3f", x))
format_correlation <- function(x) ifelse(is.na(x), "NA", sprintf("%.4f", x))

# "1 line", "4,000 lines"
count_of <- function(x, noun) {
  sprintf("%s %s%s", format_count(x), noun, ifelse(!is.na(x) & x == 1, "", "s"))
}

# The lambda of a QQ series: the unfiltered one, or the high-quality one
# (the lower frequency and quality limits, the series drawn in red).
qq_lambda <- function(pages, which) {
  for (page in pages) {
    if (!identical(page[[1]], "qqplot_MAF_IMP") && which != "Unfiltered") next
    for (qq in page[[5]]) {
      for (g in seq(1L, length(qq), by = 6L)) {
        if (which == "Unfiltered" && identical(qq[[g]], "Unfiltered")) return(as.numeric(qq[[g + 2L]]))
        if (which != "Unfiltered" && identical(qq[[g + 1L]], "red")) return(as.numeric(qq[[g + 2L]]))
      }
    }
  }
  NA_real_
}

# The text report's lines of one subsection of "Distribution of statistics".
report_block <- function(report, full_name) {
  start <- grep(sprintf("^7\\.[0-9]+\\) %s \\(", full_name), report)
  if (length(start) == 0L) return(character())
  rest <- report[(start[1] + 1L):length(report)]
  end <- grep("^(7\\.[0-9]+\\)|# ---)", rest)
  if (length(end) > 0L) rest[seq_len(end[1] - 1L)] else rest
}

block_count <- function(block, label) {
  line <- grep(sprintf("^ %s *= ", label), block, value = TRUE)
  if (length(line) == 0L) NA_real_ else as.numeric(sub("^.*= *", "", line[1]))
}

block_implausible <- function(block) {
  at <- grep("^ Implausible values:", block)
  if (length(at) == 0L) return(NA_real_)
  counts <- block[at[1] + 1:2]
  sum(as.numeric(sub("^.*: *", "", counts)))
}

report_implausible <- function(report, full_name) block_implausible(report_block(report, full_name))

# Data lines read: any numeric column's values, missing and implausible ones.
report_markers <- function(report) {
  for (name in c("P-value", "Standard error", "Effect size", "Minor allele frequency",
                 "Sample size", "Imputation quality")) {
    block <- report_block(report, name)
    n <- block_count(block, "N")
    if (is.na(n)) next
    implausible <- block_implausible(block)
    return(n + block_count(block, "No. of NAs") + if (is.na(implausible)) 0 else implausible)
  }
  NA_real_
}

report_duplicates <- function(report) {
  start <- grep("^3\\) Duplicates among SNPIDs:", report)
  if (length(start) == 0L) return(NA_real_)
  rest <- report[(start[1] + 1L):length(report)]
  end <- grep("^# ---", rest)
  names <- trimws(rest[seq_len(if (length(end) > 0) end[1] - 1L else length(rest))])
  names <- names[nzchar(names)]
  if (identical(names, "None")) return(0)
  if (identical(names, "Not available")) return(NA_real_)
  length(names)
}

report_missing_columns <- function(report) {
  start <- grep("^1\\) The following required columns are missing", report)
  if (length(start) == 0L) return("")
  rest <- report[(start[1] + 1L):length(report)]
  end <- grep("^2\\)", rest)
  names <- trimws(rest[seq_len(if (length(end) > 0) end[1] - 1L else length(rest))])
  paste(names[nzchar(names)], collapse = ", ")
}

# The figures of one checked file, as a named list in table order. Without
# a numeric column the report counts no lines: the input's are counted.
read_qc_figures <- function(result, input = NULL, table = qc_figures()) {
  report_file <- held_output_file(sub("\\.html?$", ".txt", result[[2]]))
  report <- if (file.exists(report_file)) readLines(report_file, warn = FALSE) else character()
  figures <- lapply(table, function(f) f$read(result, report))
  names(figures) <- vapply(table, `[[`, "", "name")
  if (is.na(figures$markers) && !is.null(input)) figures$markers <- count_data_lines(input)
  figures
}

# Shown in this process once a file is done: the summary line, then one
# warning per finding.
announce_figures <- function(file, figures, table, quiet) {
  if (!quiet) {
    shown <- vapply(table, function(f) f$show(figures[[f$name]]), "")
    message(sprintf("talvenor: %s: %s", file, paste(shown, collapse = ", ")))
  }
  for (f in table) {
    if (is.null(f$warn)) next
    text <- f$warn(figures[[f$name]])
    if (!is.null(text)) warning(talvenor_warning(sprintf("%s: %s", file, text), file))
  }
}

figures_frame <- function(rows, table) {
  columns <- lapply(table, function(f) {
    values <- lapply(rows, `[[`, f$name)
    if (length(values) > 0 && is.character(values[[1]])) vapply(values, as.character, "")
    else vapply(values, function(v) as.numeric(v), 0)
  })
  names(columns) <- vapply(table, `[[`, "", "name")
  as.data.frame(columns, stringsAsFactors = FALSE)
}

# A box of the figures at the top of a report page, right under its header.
add_summary_box <- function(page, figures, table) {
  written <- held_output_file(page)
  if (!file.exists(written)) return(invisible(FALSE))
  html <- readLines(written, warn = FALSE)
  text <- paste(html, collapse = "\n")
  marker <- "</div></div><div class = \"section\">"
  at <- regexpr(marker, text, fixed = TRUE)
  if (at < 0 || grepl("class = \"summarybox\"", text, fixed = TRUE)) return(invisible(FALSE))
  cells <- vapply(table, function(f) {
    sprintf("<tr><th>%s</th><td>%s</td></tr>", html_escape(figure_label(f$name)),
            html_escape(figure_text(figures[[f$name]], f$name)))
  }, "")
  box <- paste0("<div class = \"summarybox\" style = \"margin: 0 1.5em 1em 1.5em; padding: 0.6em 1em; ",
                "background: #ffffff; border: 1px solid #c8ccd1; border-left: 4px solid #24476b;\">",
                "<p style = \"margin: 0 0 0.4em 0; font-weight: bold;\">Summary</p>",
                "<table class = \"groups\">", paste(cells, collapse = ""), "</table></div>")
  split <- at + nchar("</div></div>") - 1L
  text <- paste0(substr(text, 1L, split), box, substr(text, split + 1L, nchar(text)))
  # the library's writer: the page takes its name when complete, and a
  # failed write says why
  talvenor_call("place_text", paste0(text, "\n"), page)
  invisible(TRUE)
}

figure_label <- function(name) {
  labels <- c(markers = "Markers read", lambda = "Lambda, all p-values",
              lambda_hq = "Lambda, high-quality markers", duplicates = "Duplicated markers",
              implausible_pvalue = "Implausible p-values",
              implausible_stderr = "Implausible standard errors",
              implausible_freq = "Implausible allele frequencies",
              missing_columns = "Missing columns",
              pz_correlation = "Correlation of -log10 p with effect and error",
              pz_mismatches = "P-values tenfold off effect and error",
              variant_duplicates = "Duplicated variants", ref_matched = "Found in the reference panel",
              ref_allele_mismatches = "Allele mismatches with the panel",
              ref_strand_flips = "Strand flips against the panel",
              ref_palindromic = "Palindromic markers in the panel",
              ref_af_correlation = "Frequency correlation with the panel",
              ref_af_outliers = "Frequencies more than 0.2 from the panel's")
  if (name %in% names(labels)) labels[[name]] else gsub("_", " ", name)
}

figure_text <- function(value, name) {
  if (is.character(value)) return(if (nzchar(value)) value else "none")
  if (grepl("^lambda", name)) format_lambda(value)
  else if (grepl("correlation$", name)) format_correlation(value)
  else format_count(value)
}

html_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  x <- gsub("\"", "&quot;", x, fixed = TRUE)
  gsub("'", "&#39;", x, fixed = TRUE)
}
