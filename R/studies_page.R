# The studies of one run side by side: a study whose standard errors do not
# scale with its sample size (a wrong N, a standardized trait, another
# model), or whose lambda or checks differ from the others, is marked. One
# figure and one table, on a page of the combined set ("studies.html").

# Medians of a column, from the box statistics of its figure page (full
# precision, unlike the reports' rounded quantiles).
page_median <- function(pages, page_name) {
  for (page in pages) {
    if (!identical(tolower(page[[2]]), tolower(page_name)) || length(page[[4]]) == 0) next
    stats <- page[[4]][[1]][[1]]$stats
    if (!is.null(stats) && length(stats) >= 3) return(as.numeric(stats[3]))
  }
  NA_real_
}

# What one checked file adds to the comparison: the medians of its standard
# error and sample size, and the checks across columns.
study_facts <- function(result, descriptor) {
  columns <- as.list(descriptor)$columns
  column <- function(keyword) {
    at <- match(keyword, columns[, 1])
    if (is.na(at)) keyword else columns[at, 2]
  }
  stem <- sub("\\.html?$", "", result[[2]], ignore.case = TRUE)
  consistency <- if (length(result) >= 7) result[[7]]
  report_file <- held_output_file(paste0(stem, ".txt"))
  report <- if (file.exists(report_file)) readLines(report_file, warn = FALSE) else character()
  # a sample size has no box statistics; its report line has every digit
  list(median_se = page_median(result[[3]], paste0(stem, "_", column("STDERR"))),
       median_n = block_count(report_block(report, "Sample size"), "Median"),
       consistency = consistency)
}

STUDY_SE_DEVIATION <- 0.2  # off the line by more than this fraction
STUDY_MARKER_SHARE <- 0.5  # fewer markers than this share of the median study

# One row per study; `summary` is the quality check's result frame.
studies_table <- function(results, summary) {
  figure <- function(name) {
    if (name %in% names(summary)) return(as.numeric(summary[[name]]))
    vapply(results, function(r) {
      value <- r$facts$consistency[name]
      if (is.null(value) || length(value) != 1) NA_real_ else as.numeric(value)
    }, 0)
  }
  table <- data.frame(
    study = summary$file, markers = as.numeric(summary$markers),
    lambda = as.numeric(summary$lambda),
    median_se = vapply(results, function(r) r$facts$median_se, 0),
    median_n = vapply(results, function(r) r$facts$median_n, 0),
    stringsAsFactors = FALSE)
  x <- 1 / sqrt(table$median_n)
  usable <- is.finite(x) & is.finite(table$median_se) & table$median_se > 0
  # a line through the origin, robust to the studies it is meant to find:
  # the median of their SE * sqrt(N)
  slope <- if (any(usable)) stats::median(table$median_se[usable] / x[usable]) else NA_real_
  table$se_ratio <- ifelse(usable, table$median_se / (slope * x), NA_real_)
  for (name in c("pz_correlation", "pz_mismatches", "variant_duplicates"))
    table[[name]] <- figure(name)
  for (name in intersect(c("ref_matched", "ref_allele_mismatches", "ref_strand_flips",
                           "ref_palindromic", "ref_af_correlation", "ref_af_outliers"),
                         names(summary)))
    table[[name]] <- as.numeric(summary[[name]])

  reasons <- replicate(nrow(table), character(), simplify = FALSE)
  mark <- function(which, text) {
    for (i in which(which %in% TRUE)) reasons[[i]] <<- c(reasons[[i]], text[i])
  }
  # with fewer than three studies the line is the studies themselves
  if (sum(usable) >= 3) {
    mark(abs(table$se_ratio - 1) > STUDY_SE_DEVIATION,
         sprintf("standard error %s the line by %.0f%%",
                 ifelse(table$se_ratio > 1, "above", "below"), 100 * abs(table$se_ratio - 1)))
  }
  mark(table$lambda > 1.1 | table$lambda < 0.9, sprintf("lambda %.3f", table$lambda))
  if (nrow(table) >= 3) {
    few <- table$markers < STUDY_MARKER_SHARE * stats::median(table$markers, na.rm = TRUE)
    mark(few, rep("few markers", nrow(table)))
  }
  mark(table$pz_correlation < 0.95, sprintf("p against effect/se r = %.3f", table$pz_correlation))
  mark(table$variant_duplicates > 0, sprintf("%s duplicated variants",
                                              format_counts(table$variant_duplicates)))
  if (!is.null(table$ref_af_correlation))
    mark(table$ref_af_correlation < 0.9, sprintf("panel frequency r = %.3f",
                                                  table$ref_af_correlation))
  if (!is.null(table$ref_af_outliers))
    mark(table$ref_af_outliers > 0.01 * table$ref_matched,
         sprintf("%s frequencies off the panel", format_counts(table$ref_af_outliers)))
  table$stands_out <- lengths(reasons) > 0
  table$reasons <- vapply(reasons, paste, "", collapse = "; ")
  attr(table, "slope") <- slope
  table
}

format_counts <- function(x) vapply(x, format_count, "")

# The figure: each study's median standard error against 1 / sqrt(median
# N), the line through the origin and the band around it.
draw_studies_figure <- function(table, file) {
  output <- open_png(file, width = 1000, height = 800, pointsize = 10, res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(mar = c(3.4, 5.4, 3.2, 0.8), mgp = c(3.8, 0.6, 0), cex.main = 1, las = 1)
  on.exit(par(old), add = TRUE, after = FALSE)
  x <- 1 / sqrt(table$median_n)
  y <- table$median_se
  usable <- is.finite(x) & is.finite(y)
  slope <- attr(table, "slope")
  xmax <- if (any(usable)) 1.15 * max(x[usable]) else 1
  ymax <- if (any(usable)) 1.15 * max(y[usable], slope * xmax, na.rm = TRUE) else 1
  plot(NA, xlim = c(0, xmax), ylim = c(0, ymax), xaxs = "i", yaxs = "i",
       xlab = expression(1 / sqrt(median ~ italic(N))), ylab = "Median standard error")
  title(main = "Standard error against sample size, per study", line = 1.8)
  mtext(if (is.finite(slope)) sprintf("line through the origin, slope %.3g; dashed: %.0f%% off it",
                                      slope, 100 * STUDY_SE_DEVIATION)
        else "no study has both a standard error and a sample size column",
        side = 3, line = 0.3, cex = 0.9, col = "#555555")
  if (is.finite(slope)) {
    abline(0, slope, col = "#24476b")
    abline(0, slope * (1 + STUDY_SE_DEVIATION), col = "#7f7f7f", lty = 2)
    abline(0, slope * (1 - STUDY_SE_DEVIATION), col = "#7f7f7f", lty = 2)
  }
  # red: off the line; the table says what else makes a study stand out
  off <- grepl("standard error", table$reasons, fixed = TRUE)
  colour <- ifelse(off, "#c0392b", "#24476b")
  points(x[usable], y[usable], pch = 19, col = colour[usable], cex = 1.2)
  # numbered as in the table: file names would cover one another
  if (any(usable))
    text(x[usable], y[usable], which(usable), pos = 4, offset = 0.5, cex = 0.9,
         col = colour[usable], xpd = NA)
  legend("topleft", bty = "n", pch = 19, col = c("#24476b", "#c0392b"),
         legend = c("study (number as in the table)",
                    sprintf("more than %.0f%% off the line", 100 * STUDY_SE_DEVIATION)),
         inset = 0.01, cex = 0.9)
  output$complete <- TRUE
  invisible(file)
}

# "studies.html" in the current directory, and its link in "menu.html".
write_studies_page <- function(table, resources, figure = NULL) {
  number <- function(x, digits) ifelse(is.na(x), "NA", formatC(x, digits = digits, format = "fg",
                                                               flag = "#"))
  # what makes a study stand out comes first: the table may be wider than
  # the window
  columns <- list(
    `#` = as.character(seq_len(nrow(table))), Study = table$study,
    `Stands out` = ifelse(table$stands_out, table$reasons, ""),
    Markers = format_counts(table$markers),
    Lambda = ifelse(is.na(table$lambda), "NA", sprintf("%.3f", table$lambda)),
    `Median SE` = number(table$median_se, 4), `Median N` = format_counts(table$median_n),
    `SE / line` = ifelse(is.na(table$se_ratio), "NA", sprintf("%.2f", table$se_ratio)),
    `P vs effect/se r` = ifelse(is.na(table$pz_correlation), "NA",
                                sprintf("%.4f", table$pz_correlation)),
    `P tenfold off` = format_counts(table$pz_mismatches),
    `Duplicated variants` = format_counts(table$variant_duplicates))
  if (!is.null(table$ref_matched)) {
    columns$`In the panel` <- format_counts(table$ref_matched)
    columns$`Allele mismatches` <- format_counts(table$ref_allele_mismatches)
    columns$`Strand flips` <- format_counts(table$ref_strand_flips)
    columns$`Palindromic` <- format_counts(table$ref_palindromic)
    columns$`Panel frequency r` <- ifelse(is.na(table$ref_af_correlation), "NA",
                                          sprintf("%.4f", table$ref_af_correlation))
    columns$`Frequencies off the panel` <- format_counts(table$ref_af_outliers)
  }
  head_row <- paste0("<tr>", paste0("<th>", html_escape(names(columns)), "</th>", collapse = ""),
                     "</tr>")
  rows <- vapply(seq_len(nrow(table)), function(i) {
    cells <- vapply(columns, function(values) html_escape(values[i]), "")
    paste0("<tr", if (table$stands_out[i]) " class = \"standsout\"" else "", ">",
           paste0("<td>", cells, "</td>", collapse = ""), "</tr>")
  }, "")
  style <- readLines(file.path(resources, "content_style.css"), warn = FALSE)
  # the title of every page of the set
  banner <- paste("Talvenor", utils::packageVersion("talvenor"))
  image <- if (!is.null(figure))
    paste0("<div class = \"container\"><div class = \"spacer\">&nbsp;</div><div class = \"float\">",
           "<a href = \"", html_escape(figure), "\"><img src = \"", html_escape(figure),
           "\" alt = \"", html_escape(figure), "\" title = \"Click to enlarge the figure\"",
           " width = \"500\" height = \"400\" /></a></div><div class = \"spacer\">&nbsp;</div></div>")
  page <- c(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">", "<head>",
    paste0("<title>", html_escape(banner), "</title>"), "<style type = \"text/css\">", style,
    "tr.standsout td { background: #fbe9e7 !important; }",
    "table#studies td:nth-child(3) { min-width: 14em; }", "</style>", "</head>",
    paste0("<body><div class = \"header\"><div class = \"headertext\"><h1>Studies compared</h1>",
           "<hr /><p>", nrow(table), if (nrow(table) == 1) " study" else " studies",
           ", checked together</p></div></div>",
           "<div class = \"section\"><p class = \"sectionname\">1) Standard error against sample size</p>",
           "<div class = \"result\">A study's median standard error should lie on one line through the origin ",
           "with the others' against 1 / sqrt(median N); a study more than ",
           sprintf("%.0f%%", 100 * STUDY_SE_DEVIATION),
           " off it may have a wrong N, a standardized trait or another model.</div>",
           image, "</div>",
           "<div class = \"section\"><p class = \"sectionname\">2) Studies</p>",
           "<div class = \"groups\"><table class = \"groups\" id = \"studies\">", head_row,
           paste(rows, collapse = ""), "</table></div></div></body></html>"))
  talvenor_call("place_text", paste0(paste(page, collapse = "\n"), "\n"), "studies.html")
  add_menu_link("menu.html", "studies.html", "Studies Compared")
  invisible("studies.html")
}

# Adds a link to the menu page, after the others.
add_menu_link <- function(menu, target, label) {
  written <- held_output_file(menu)
  if (!file.exists(written)) return(invisible(FALSE))
  text <- paste(readLines(written, warn = FALSE), collapse = "\n")
  link <- sprintf("<a href = \"%s\" target = \"trait\">%s</a><br />", html_escape(target),
                  html_escape(label))
  if (grepl(link, text, fixed = TRUE)) return(invisible(FALSE))
  end <- "</div></div></body></html>"
  at <- regexpr(end, text, fixed = TRUE)
  if (at < 0) return(invisible(FALSE))
  text <- paste0(substr(text, 1L, at - 1L), link, substr(text, at, nchar(text)))
  talvenor_call("place_text", paste0(text, "\n"), menu)
  invisible(TRUE)
}
