# Binned density pictures: one value against another for millions of
# markers, drawn from the library's counts per cell (a scatter plot of
# them would be one black blot). The colour is the count on a log scale, so
# a few hundred stray markers show beside millions on the diagonal.

DENSITY_COLOURS <- c("#f1f5fa", grDevices::hcl.colors(40, "Blues 3", rev = TRUE)[-1],
                     "#0b2240")

# counts: a matrix, rows the x cells and columns the y cells, over
# [xlim] x [ylim] in equal steps. `guides` draws reference lines on the
# prepared plot.
draw_density <- function(counts, file, title, xlab, ylab, subtitle = NULL,
                         xlim = c(0, 1), ylim = c(0, 1), guides = NULL) {
  # shown at 400x400 in the report: drawn at twice that, like the others
  output <- open_png(file, width = 800, height = 800, pointsize = 10, res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(mar = c(3.4, 3.6, if (is.null(subtitle)) 2.2 else 3.2, 5.2),
             mgp = c(2.2, 0.6, 0), cex.main = 1, pty = "s")
  on.exit(par(old), add = TRUE, after = FALSE)
  x <- seq(xlim[1], xlim[2], length.out = nrow(counts) + 1L)
  y <- seq(ylim[1], ylim[2], length.out = ncol(counts) + 1L)
  shown <- counts
  shown[shown == 0] <- NA
  top <- max(1, counts, na.rm = TRUE)
  plot(NA, xlim = xlim, ylim = ylim, xaxs = "i", yaxs = "i", xlab = xlab, ylab = ylab)
  rect(xlim[1], ylim[1], xlim[2], ylim[2], col = "white", border = NA)
  if (any(!is.na(shown)))
    image(x, y, log10(shown), col = DENSITY_COLOURS, zlim = c(0, log10(top) + 1e-9), add = TRUE,
          useRaster = TRUE)
  if (!is.null(guides)) guides()
  box()
  title(main = title, line = if (is.null(subtitle)) 0.8 else 1.8)
  if (!is.null(subtitle)) mtext(subtitle, side = 3, line = 0.3, cex = 0.9, col = "#555555")
  density_key(top, xlim, ylim)
  output$complete <- TRUE
  invisible(file)
}

# The colour key right of the plot: markers per cell, 1 to the largest.
density_key <- function(top, xlim, ylim) {
  usr <- par("usr")
  width <- diff(usr[1:2])
  left <- usr[2] + 0.04 * width
  right <- left + 0.04 * width
  steps <- length(DENSITY_COLOURS)
  edges <- seq(usr[3], usr[4], length.out = steps + 1L)
  rect(left, edges[-(steps + 1L)], right, edges[-1L], col = DENSITY_COLOURS, border = NA,
       xpd = NA)
  rect(left, usr[3], right, usr[4], border = "#555555", xpd = NA)
  # powers of ten, and the largest count unless a power of ten is close
  powers <- 10^(0:floor(log10(top)))
  marks <- c(powers[log10(top) - log10(powers) > 0.35 | powers == 1], top)
  marks <- unique(marks)
  at <- usr[3] + (usr[4] - usr[3]) * log10(marks) / max(log10(top), 1e-9)
  if (top <= 1) at <- usr[3]
  text(right + 0.01 * width, at, format_key(marks), adj = 0, cex = 0.75, xpd = NA)
  text((left + right) / 2, usr[4] + 0.03 * diff(usr[3:4]), "markers\nper cell", adj = c(0.5, 0),
       cex = 0.75, col = "#555555", xpd = NA)
}

# 1, 10, 100, 1k, 10k, 1.2M: short enough for the key's column.
format_key <- function(x) {
  vapply(x, function(v) {
    if (v < 1000) format(v, scientific = FALSE)
    else if (v < 1e6) paste0(signif(v / 1000, 3), "k")
    else paste0(signif(v / 1e6, 3), "M")
  }, "")
}

# The study's effect-allele frequency against the panel's frequency of the
# same allele, with the diagonal and the band inside which a marker is no
# outlier.
draw_reference_page <- function(panel) {
  if (is.null(panel) || !nzchar(panel$name)) return(invisible(NULL))
  file <- paste0(panel$name, ".png")
  figures <- panel$figures
  subtitle <- sprintf("%s markers; r = %s; %s differ by more than 0.2",
                      format_count(figures[["ref_af_pairs"]]),
                      format_correlation(figures[["ref_af_correlation"]]),
                      format_count(figures[["ref_af_outliers"]]))
  guides <- function() {
    abline(0, 1, col = "#c0392b", lwd = 1)
    abline(0.2, 1, col = "#7f7f7f", lty = 2)
    abline(-0.2, 1, col = "#7f7f7f", lty = 2)
  }
  tryCatch(draw_density(t(panel$density), file, panel$title,
                        xlab = "Reference panel frequency of the effect allele",
                        ylab = "Study frequency of the effect allele", subtitle = subtitle,
                        guides = guides),
           error = function(e) {
             if (inherits(e, "talvenor_error")) stop(e)
             stop(talvenor_error(sprintf("Error while drawing '%s': %s", file, conditionMessage(e))))
           })
}
