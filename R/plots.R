# Drawing of the plot pages that the quality check returns.
#
# The library computes the figures and returns them as plain lists (a page is
# list(title, name, histograms, boxplots, qqplots); see the converters of the
# plot objects); this file turns each page into "<page name>.png", the file
# that the HTML reports link to. The *_data helpers compute what a panel shows
# so it can be checked without looking at pixels.

# The device for `file`; the caller closes it with close_png() and marks the
# drawing complete first (see R/output_files.R).
open_png <- function(file, width, height, pointsize = 12, res = NA) {
  png_output(file, function(path) {
    if (isTRUE(capabilities("cairo"))) {
      png(path, width = width, height = height, pointsize = pointsize, res = res, type = "cairo")
    } else {
      png(path, width = width, height = height, pointsize = pointsize, res = res)
    }
  })
}

page_png_file <- function(page) paste0(page[[2]], ".png")

safe_colour <- function(colour, fallback) {
  ok <- is.character(colour) && length(colour) == 1 && !is.na(colour) &&
    !inherits(try(grDevices::col2rgb(colour), silent = TRUE), "try-error")
  if (ok) colour else fallback
}

# A boxplot list as `bxp` takes it, with the box widths when all are usable.
# Infinite values (a column may hold Inf) are put on the edges of the finite
# range so the axis stays finite and the points stay visible.
boxplot_data <- function(b) {
  z <- b[[1]]
  z$stats <- matrix(as.numeric(z$stats), nrow = 5)
  z$out <- as.numeric(z$out)
  finite <- c(z$stats[is.finite(z$stats)], z$out[is.finite(z$out)])
  limits <- if (length(finite) > 0) range(finite) else c(0, 1)
  z$stats[z$stats == Inf] <- limits[2]
  z$stats[z$stats == -Inf] <- limits[1]
  on_edge <- is.infinite(z$out)
  z$out[z$out == Inf] <- limits[2]
  z$out[z$out == -Inf] <- limits[1]
  widths <- b[[3]]
  usable <- length(widths) == ncol(z$stats) && length(widths) > 0 &&
    all(is.finite(widths)) && all(widths > 0)
  list(z = z, widths = if (usable) widths else NULL, title = b[[4]], on_edge = on_edge)
}

# Points, limits and legend of a QQ plot list (6 elements per group). A point
# at +Inf (a p-value of 0) is put on the top edge of the plot, not dropped.
qqplot_data <- function(q) {
  groups <- length(q) %/% 6
  x <- numeric(0)
  y <- numeric(0)
  group <- integer(0)
  names <- character(groups)
  colours <- character(groups)
  legend_text <- character(groups)
  palette <- grDevices::hcl.colors(max(groups, 1), "Dark 3")
  for (g in seq_len(groups)) {
    base <- 6 * (g - 1)
    names[g] <- q[[base + 1]]
    colours[g] <- safe_colour(q[[base + 2]], palette[g])
    lambda <- q[[base + 3]]
    legend_text[g] <- sprintf("%s (lambda = %s, n = %s)", names[g],
                              if (is.finite(lambda)) formatC(lambda, digits = 4, format = "f") else "NA",
                              format(q[[base + 4]], big.mark = ","))
    gx <- as.numeric(q[[base + 5]])
    gy <- as.numeric(q[[base + 6]])
    x <- c(x, gx)
    y <- c(y, gy)
    group <- c(group, rep.int(g, length(gx)))
  }
  finite <- c(x[is.finite(x)], y[is.finite(y)])
  top <- max(c(finite, 1))
  top <- top * 1.04
  on_edge <- is.infinite(y) & y > 0
  y[on_edge] <- top
  list(x = x, y = y, group = group, on_edge = on_edge, names = names, colours = colours,
       legend = legend_text, xlim = c(0, 1.04 * max(c(x[is.finite(x)], 1))), ylim = c(0, top))
}

# What a page's figures are about, in plain words. `columns` maps the
# quality check's column keywords to the file's own column names (from the
# descriptor); a page is matched to its column by the suffix of its name.
COLUMN_WORDS <- c(
  PVALUE = "P-value", EFFECT = "Effect size", STDERR = "Standard error",
  FREQLABEL = "Minor allele frequency", HWE_PVAL = "Hardy-Weinberg p-value",
  CALLRATE = "Call rate", N = "Sample size", IMPUTED = "Imputed (1) or genotyped (0)",
  USED_FOR_IMP = "Used for imputation (1) or not (0)", IMP_QUALITY = "Imputation quality")

QQ_PAGE_WORDS <- c(
  qqplot_MAF = "by minor allele frequency", qqplot_IMP = "by imputation quality",
  qqplot_MAF_IMP = "by minor allele frequency and imputation quality")

figure_labels <- function(descriptor = NULL) {
  columns <- character(0)
  if (!is.null(descriptor)) {
    table <- as.list(descriptor)$columns
    if (is.matrix(table) && ncol(table) == 2) columns <- stats::setNames(table[, 2], table[, 1])
  }
  list(columns = columns)
}

# The keyword and column name of a column page, NULL when none matches.
page_column <- function(page, labels) {
  name <- page[[2]]
  columns <- labels$columns[names(labels$columns) %in% names(COLUMN_WORDS)]
  hits <- columns[endsWith(name, paste0("_", columns))]
  if (length(hits) == 0) return(NULL)
  best <- which.max(nchar(hits))
  list(keyword = names(hits)[best], column = unname(hits[best]))
}

# "P-value (P)"; the folded frequency says what it shows; a column without
# plain words keeps its own name.
column_label <- function(column) {
  if (is.null(column)) return(NULL)
  words <- COLUMN_WORDS[[column$keyword]]
  if (identical(column$keyword, "FREQLABEL"))
    return(sprintf("%s (%s folded at 0.5)", words, column$column))
  sprintf("%s (%s)", words, column$column)
}

# Titles and axis labels of every panel of a page.
page_words <- function(page, labels) {
  column <- page_column(page, labels)
  kind <- if (length(page[[5]]) > 0) "qq" else "column"
  if (kind == "qq") {
    title <- page[[1]]
    how <- QQ_PAGE_WORDS[title]
    p_column <- labels$columns["PVALUE"]
    what <- if (!is.na(p_column)) sprintf("QQ plot of %s", p_column) else "QQ plot of the p-values"
    return(list(title = if (!is.na(how)) paste(what, how) else title, value = NULL))
  }
  label <- column_label(column)
  list(title = if (!is.null(label)) label else page[[1]],
       value = if (!is.null(label)) label else NULL,
       # the short form for the narrow boxplot axes
       words = if (!is.null(column)) COLUMN_WORDS[[column$keyword]], column = column)
}

# Panel titles that are the column's own name say nothing: those panels
# show all the data.
panel_title <- function(title, words) {
  if (is.null(words$column) || !identical(title, words$column$column)) title else "All data"
}

# Display classes of a histogram: the 1000 classes of the data merged into
# about `bars` bars of equal width (classes added past the end so the last
# bar is as wide as the others). Only the drawing uses them.
histogram_bars <- function(h, bars = 40) {
  h <- unclass(h)
  breaks <- as.numeric(h$breaks)
  counts <- as.numeric(h$counts)
  k <- length(counts)
  group <- max(1L, as.integer(ceiling(k / bars)))
  if (group > 1L) {
    shown <- as.integer(ceiling(k / group))
    unit <- (breaks[k + 1] - breaks[1]) / k
    counts <- vapply(seq_len(shown), function(i) sum(counts[((i - 1) * group + 1):min(k, i * group)]), 0)
    breaks <- breaks[1] + (0:shown) * group * unit
    breaks[length(breaks)] <- max(breaks[length(breaks)], h$breaks[k + 1])
  }
  widths <- diff(breaks)
  total <- sum(counts)
  structure(list(breaks = breaks, counts = counts,
                 density = if (total > 0) counts / (total * widths) else counts,
                 mids = breaks[-1] - widths / 2, xname = h$xname, equidist = TRUE),
            class = "histogram")
}

draw_histogram <- function(h, words = list(), bars = 40) {
  title <- if (length(h) >= 8) unclass(h)[[8]] else ""
  shown <- histogram_bars(h, bars)
  xlab <- if (!is.null(words$value)) words$value else shown$xname
  plot(shown, col = "#7fa7cc", border = "#24476b", main = panel_title(title, words),
       xlab = xlab, ylab = "Number of markers")
}

draw_boxplot <- function(b, ylab = NULL, words = list()) {
  d <- boxplot_data(b)
  bxp(d$z, width = d$widths, outline = TRUE, show.names = TRUE, main = panel_title(d$title, words),
      boxfill = "#dbe6f0", border = "#24476b", outpch = 20, outcol = "#24476b",
      las = if (ncol(d$z$stats) > 4) 2 else 1)
  # clear of the horizontal tick labels
  if (!is.null(ylab)) title(ylab = ylab, line = 2.6)
}

draw_qqplot <- function(q, title = "") {
  d <- qqplot_data(q)
  plot(NA, xlim = d$xlim, ylim = d$ylim, main = title,
       xlab = expression(Expected ~ ~ -log[10](italic(p))),
       ylab = expression(Observed ~ ~ -log[10](italic(p))), xaxs = "i", yaxs = "i")
  abline(0, 1, col = "grey40", lty = 2)
  for (g in seq_along(d$names)) {
    keep <- d$group == g & is.finite(d$x) & is.finite(d$y)
    points(d$x[keep], d$y[keep], col = d$colours[g], pch = ifelse(d$on_edge[keep], 17, 20),
           cex = 0.8, xpd = NA)
  }
  if (length(d$names) > 0)
    legend("topleft", legend = d$legend, col = d$colours, pch = 20, bty = "n", cex = 0.95,
           inset = c(0.01, 0.01))
  invisible(d)
}

# Panel layout of a page: one row per kind of figure, each row split evenly
# among its figures (a row of one histogram over a row of two boxplots).
page_layout <- function(counts) {
  columns <- Reduce(function(a, b) a * b / gcd(a, b), counts, 1)
  first <- cumsum(c(0, counts))
  do.call(rbind, lapply(seq_along(counts), function(row) {
    first[row] + rep(seq_len(counts[row]), each = columns / counts[row])
  }))
}

gcd <- function(a, b) if (b == 0) a else gcd(b, a %% b)

# The report shows every figure at 400x300: the images are drawn at twice
# that size with twice the resolution, so their text reads at that size and
# a click on it opens a sharp full-size image.
FIGURE_WIDTH <- 800
FIGURE_HEIGHT <- 600
FIGURE_RES <- 144

# Draws one page into "<page name>.png" and returns the file name.
draw_page <- function(page, labels = figure_labels()) {
  rows <- list()
  if (length(page[[3]]) > 0) rows$histograms <- page[[3]]
  if (length(page[[4]]) > 0) rows$boxplots <- page[[4]]
  if (length(page[[5]]) > 0) rows$qqplots <- page[[5]]
  if (length(rows) == 0) return(invisible(NULL))
  file <- page_png_file(page)
  counts <- lengths(rows)
  words <- page_words(page, labels)
  column_page <- !identical(names(rows), "qqplots")
  output <- open_png(file, width = FIGURE_WIDTH * if (column_page) 1 else counts[[1]],
                     height = FIGURE_HEIGHT, pointsize = if (column_page) 9 else 10,
                     res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(mar = c(3.3, 3.7, 2, 0.6), mgp = c(2.1, 0.6, 0), cex.main = 1,
             oma = c(0, 0, if (column_page) 1.6 else 0, 0))
  on.exit(par(old), add = TRUE, after = FALSE)
  graphics::layout(page_layout(counts))
  for (kind in names(rows)) {
    for (i in seq_along(rows[[kind]])) {
      figure <- rows[[kind]][[i]]
      switch(kind,
             histograms = draw_histogram(figure, words, bars = 40 / counts[["histograms"]]),
             # boxplots side by side share their axis title: the first says it
             boxplots = draw_boxplot(figure, ylab = if (i == 1) words$words, words = words),
             qqplots = draw_qqplot(figure, title = words$title))
    }
  }
  if (column_page) mtext(words$title, side = 3, outer = TRUE, font = 2, line = 0.3)
  output$complete <- TRUE
  invisible(file)
}

draw_pages <- function(pages, labels = figure_labels()) {
  files <- character(0)
  for (page in pages) {
    file <- tryCatch(draw_page(page, labels), error = function(e) {
      if (inherits(e, "talvenor_error")) stop(e)  # the file could not be written
      stop(talvenor_error(sprintf("Error while drawing '%s': %s", page_png_file(page),
                                  conditionMessage(e))))
    })
    if (!is.null(file)) files <- c(files, file)
  }
  invisible(files)
}

# The boxplot pages of several files (the second page list of each quality
# check) merged by page name: one box per file, in file order.
combine_boxplot_pages <- function(page_lists) {
  merged <- list()
  for (pages in page_lists) {
    for (page in pages) {
      if (length(page[[4]]) == 0) next
      name <- page[[2]]
      for (b in page[[4]]) {
        d <- boxplot_data(b)
        entry <- merged[[name]]
        if (is.null(entry)) {
          entry <- list(title = page[[1]], stats = NULL, n = numeric(0), out = numeric(0),
                        group = numeric(0), names = character(0), widths = numeric(0))
        }
        offset <- length(entry$n)
        entry$stats <- cbind(entry$stats, d$z$stats)
        entry$n <- c(entry$n, d$z$n)
        entry$out <- c(entry$out, d$z$out)
        entry$group <- c(entry$group, d$z$group + offset)
        entry$names <- c(entry$names, d$z$names)
        raw_widths <- b[[3]]
        if (length(raw_widths) != length(d$z$n)) raw_widths <- rep(NaN, length(d$z$n))
        entry$widths <- c(entry$widths, raw_widths)
        merged[[name]] <- entry
      }
    }
  }
  lapply(merged, function(entry) {
    dimnames(entry$stats) <- NULL
    list(list(stats = entry$stats, n = entry$n, conf = numeric(0), out = entry$out,
              group = entry$group, names = entry$names),
         rep(NaN, 5), entry$widths, entry$title)
  })
}

draw_boxplot_png <- function(b, path) {
  boxes <- length(b[[1]]$n)
  # shown at 400x200 on the between-study page: drawn at twice that, with
  # twice the resolution, like the report's figures
  width <- max(800, 40 * boxes + 120)
  output <- open_png(path, width = width, height = width / 2, pointsize = 9, res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(mar = c(if (boxes > 4) 5 else 2.5, 3.7, 2, 0.6), mgp = c(2.1, 0.6, 0),
             cex.main = 1)
  on.exit(par(old), add = TRUE, after = FALSE)
  draw_boxplot(b, ylab = "Effect size")
  output$complete <- TRUE
}

# Draws the merged boxplots into `directory` and returns the image file names
# (relative to that directory) in page-name order of first appearance.
draw_combined_boxplots <- function(page_lists, directory = ".") {
  merged <- combine_boxplot_pages(page_lists)
  files <- character(0)
  for (name in names(merged)) {
    file <- paste0(name, ".png")
    tryCatch(draw_boxplot_png(merged[[name]], file.path(directory, file)), error = function(e) {
      if (inherits(e, "talvenor_error")) stop(e)
      stop(talvenor_error(sprintf("Error while drawing '%s': %s", file, conditionMessage(e))))
    })
    files <- c(files, file)
  }
  files
}
