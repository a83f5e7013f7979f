# The figure of the p-value check: reported -log10 p against the one of the
# chi-square of (effect / se)^2, as counts on a grid that the library bins
# (so ten million lines draw as fast as ten). Both axes run on the scale
# log10(1 + x), which keeps the mass of small values and the few strong
# signals on one square; colour is the log of the count.

PVALUE_CHECK_COLOURS <- c("#e8eef5", "#b9cde0", "#7fa7cc", "#4a7bab", "#24476b", "#101f30")

# Ticks of the -log10 p axes: round values up to the top.
pvalue_check_ticks <- function(top) {
  ticks <- if (top < 12) 0:11 else c(0, 1, 2, 3, 5, 10, 20, 50, 100, 200, 300, 500, 1000, 2000, 5000)
  ticks[ticks <= top]
}

pvalue_check_data <- function(f) {
  counts <- f$counts
  counts[counts == 0] <- NA
  side <- nrow(counts)
  edge <- log10(1 + as.numeric(f$top))
  breaks <- seq(0, edge, length.out = side + 1L)
  shown <- log10(counts)
  levels <- max(1, ceiling(max(shown, na.rm = TRUE) + 1e-9))
  list(x = breaks, y = breaks, z = shown, edge = edge, levels = levels,
       colours = colorRampPalette(PVALUE_CHECK_COLOURS)(64))
}

draw_pvalue_check <- function(f, figures, file = paste0(f$name, ".png")) {
  d <- pvalue_check_data(f)
  # shown at 400x400 in the report: drawn at twice that, like the others
  output <- open_png(file, width = 880, height = 800, pointsize = 10, res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(no.readonly = TRUE)[c("mar", "mgp", "cex.main", "fig")]
  on.exit(par(old), add = TRUE, after = FALSE)
  par(fig = c(0, 0.86, 0, 1), mar = c(3.4, 3.6, 3.4, 0.6), mgp = c(2.2, 0.6, 0), cex.main = 1)
  scale <- function(x) log10(1 + x)
  image(d$x, d$y, d$z, col = d$colours, zlim = c(0, d$levels), xaxs = "i", yaxs = "i",
        axes = FALSE, xlab = expression("reported " * -log[10](italic(p))),
        ylab = expression(-log[10](italic(p)) * " of (effect / se)"^2))
  ticks <- pvalue_check_ticks(as.numeric(f$top))
  axis(1, at = scale(ticks), labels = ticks)
  axis(2, at = scale(ticks), labels = ticks, las = 1)
  box()
  # agreement, and the tenfold band either side of it
  along <- seq(0, as.numeric(f$top), length.out = 400)
  # thin and see-through: the cells on the diagonal are the ones to see
  abline(0, 1, col = "#c0392b99", lwd = 0.8)
  lines(scale(along), scale(along + 1), col = "#c0392b", lty = 2, lwd = 0.8)
  lines(scale(along + 1), scale(along), col = "#c0392b", lty = 2, lwd = 0.8)
  title(main = f$title, line = 1.9)
  lines_compared <- as.numeric(figures[["pz_lines"]])
  mtext(sprintf("%s lines, r = %s, %s more than tenfold apart", format_count(lines_compared),
                format_correlation(as.numeric(figures[["pz_correlation"]])),
                format_count(as.numeric(figures[["pz_mismatches"]]))),
        side = 3, line = 0.5, cex = 0.9, col = "#555555")
  legend("topleft", bty = "n", cex = 0.85, lty = c(1, 2), col = "#c0392b", inset = 0.01,
         legend = c("equal", "tenfold apart"), lwd = 0.8)
  # the colour key: lines per cell
  par(fig = c(0.86, 1, 0.2, 0.8), mar = c(1, 0.6, 1.5, 3.2), new = TRUE)
  key <- seq(0, d$levels, length.out = length(d$colours) + 1L)
  image(1, key[-1] - diff(key) / 2, matrix(key[-1], nrow = 1), col = d$colours,
        zlim = c(0, d$levels), axes = FALSE, xlab = "", ylab = "")
  axis(4, at = 0:d$levels, labels = count_label(10^(0:d$levels)), las = 1, cex.axis = 0.8)
  box()
  title(main = "lines", cex.main = 0.85, font.main = 1, line = 0.4)
  output$complete <- TRUE
  invisible(file)
}

# 1, 10, 100, 1k, ..., 1M, ...: short enough for the key's side.
count_label <- function(x) {
  units <- c(1, 1e3, 1e6, 1e9)
  at <- findInterval(x, units)
  paste0(format(x / units[at], trim = TRUE, scientific = FALSE), c("", "k", "M", "G")[at])
}

draw_pvalue_check_page <- function(f, figures) {
  if (is.null(f)) return(invisible(NULL))
  file <- paste0(f$name, ".png")
  tryCatch(draw_pvalue_check(f, figures, file), error = function(e) {
    if (inherits(e, "talvenor_error")) stop(e)  # the file could not be written
    stop(talvenor_error(sprintf("Error while drawing '%s': %s", file, conditionMessage(e))))
  })
}
