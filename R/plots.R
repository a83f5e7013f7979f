# Drawing of the plot pages that the quality check returns.
#
# The library computes the figures and returns them as plain lists (a page is
# list(title, name, histograms, boxplots, qqplots); see the converters of the
# plot objects); this file turns each page into "<page name>.png", the file
# that the HTML reports link to. The *_data helpers compute what a panel shows
# so it can be checked without looking at pixels.

# The device for `file`; the caller closes it with close_png() and marks the
# drawing complete first (see R/output_files.R).
open_png <- function(file, width, height, pointsize = 12) {
  png_output(file, function(path) {
    if (isTRUE(capabilities("cairo"))) {
      png(path, width = width, height = height, pointsize = pointsize, type = "cairo")
    } else {
      png(path, width = width, height = height, pointsize = pointsize)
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

draw_histogram <- function(h) {
  h <- unclass(h)
  title <- if (length(h) >= 8) h[[8]] else ""
  h <- structure(h[1:7], class = "histogram")
  plot(h, col = "#4f7fae", border = "#4f7fae", main = title, xlab = h$xname, ylab = "Count")
}

draw_boxplot <- function(b) {
  d <- boxplot_data(b)
  bxp(d$z, width = d$widths, outline = TRUE, show.names = TRUE, main = d$title,
      boxfill = "#dbe6f0", border = "#24476b", outpch = 20, outcol = "#24476b",
      las = if (ncol(d$z$stats) > 4) 2 else 1)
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
    legend("topleft", legend = d$legend, col = d$colours, pch = 20, bty = "n", cex = 0.9)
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

# Draws one page into "<page name>.png" and returns the file name. The
# reports show column pages at 4:3 and QQ plot pages square, so the images
# keep those shapes.
draw_page <- function(page) {
  rows <- list()
  if (length(page[[3]]) > 0) rows$histograms <- page[[3]]
  if (length(page[[4]]) > 0) rows$boxplots <- page[[4]]
  if (length(page[[5]]) > 0) rows$qqplots <- page[[5]]
  if (length(rows) == 0) return(invisible(NULL))
  file <- page_png_file(page)
  counts <- lengths(rows)
  only_qq <- identical(names(rows), "qqplots")
  output <- if (only_qq) {
    open_png(file, width = 600 * counts[[1]], height = 600)
  } else {
    open_png(file, width = 1000, height = 750, pointsize = 15)
  }
  on.exit(close_png(output))
  old <- par(mar = c(4.5, 4.5, 3, 1))
  on.exit(par(old), add = TRUE, after = FALSE)
  graphics::layout(page_layout(counts))
  for (kind in names(rows)) {
    for (figure in rows[[kind]]) {
      switch(kind,
             histograms = draw_histogram(figure),
             boxplots = draw_boxplot(figure),
             qqplots = draw_qqplot(figure, title = page[[1]]))
    }
  }
  output$complete <- TRUE
  invisible(file)
}

draw_pages <- function(pages) {
  files <- character(0)
  for (page in pages) {
    file <- tryCatch(draw_page(page), error = function(e) {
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
  # shown at 2:1 on the between-study page
  width <- max(960, 60 * boxes + 200)
  output <- open_png(path, width = width, height = width / 2, pointsize = 15)
  on.exit(close_png(output))
  old <- par(mar = c(if (boxes > 4) 8 else 4, 4.5, 3, 1))
  on.exit(par(old), add = TRUE, after = FALSE)
  draw_boxplot(b)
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
