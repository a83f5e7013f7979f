# The Manhattan plot of a quality-checked file: -log10 p against the genome
# position, chromosomes side by side in natural order. The library sends the
# points already thinned (see the list of its manhattan_to_list); this file
# places and draws them.

GENOME_WIDE_P <- 5e-8
SUGGESTIVE_P <- 1e-5
MANHATTAN_COLOURS <- c("#24476b", "#7fa7cc")

# Where everything goes: each point's x on the joined chromosomes, its
# colour (alternating by chromosome), the chromosomes' label positions, and
# the y of the top edge, where p-values of 0 (-log10 p = Inf) are put.
manhattan_data <- function(m) {
  ends <- as.numeric(m$chromosome_ends)
  count <- length(ends)
  # a small gap keeps neighbouring chromosomes apart
  gap <- 0.01 * max(sum(ends), 1)
  widths <- pmax(ends, 1)
  starts <- cumsum(c(0, widths + gap))[seq_len(count)]
  chromosome <- as.integer(m$chromosome)
  x <- starts[chromosome] + as.numeric(m$position)
  y <- as.numeric(m$log10p)
  on_edge <- is.infinite(y) & y > 0
  finite <- y[is.finite(y)]
  top <- 1.06 * max(c(finite, -log10(GENOME_WIDE_P)))
  y[on_edge] <- top
  list(x = x, y = y, on_edge = on_edge,
       colour = MANHATTAN_COLOURS[(chromosome - 1L) %% 2L + 1L],
       labels = as.character(m$chromosomes), centres = starts + widths / 2,
       xlim = c(0, if (count > 0) starts[count] + widths[count] else 1), ylim = c(0, top))
}

draw_manhattan <- function(m, file = paste0(m$name, ".png")) {
  d <- manhattan_data(m)
  # shown at 800x300 in the report: drawn at twice that, like the others
  output <- open_png(file, width = 1600, height = 600, pointsize = 10, res = FIGURE_RES)
  on.exit(close_png(output))
  old <- par(mar = c(3.3, 3.6, 3.2, 0.8), mgp = c(2.2, 0.6, 0), cex.main = 1)
  on.exit(par(old), add = TRUE, after = FALSE)
  plot(NA, xlim = d$xlim, ylim = d$ylim, xaxs = "i", yaxs = "i", xaxt = "n",
       xlab = "Chromosome", ylab = expression(-log[10](italic(p))))
  title(main = m$title, line = 1.6)
  # every label that fits; axis() leaves out those that would overlap
  axis(1, at = d$centres, labels = d$labels, tick = FALSE, cex.axis = 0.85)
  abline(h = -log10(SUGGESTIVE_P), col = "#7f7f7f", lty = 2)
  abline(h = -log10(GENOME_WIDE_P), col = "#c0392b", lty = 1)
  points(d$x[!d$on_edge], d$y[!d$on_edge], col = d$colour[!d$on_edge], pch = 20, cex = 0.45)
  if (any(d$on_edge))
    points(d$x[d$on_edge], d$y[d$on_edge], col = d$colour[d$on_edge], pch = 17, cex = 0.8, xpd = NA)
  legend("topright", bty = "n", cex = 0.9, lty = c(1, 2), col = c("#c0392b", "#7f7f7f"),
         legend = c("genome-wide (p = 5e-8)", "suggestive (p = 1e-5)"),
         inset = c(0.005, 0.01), bg = "white")
  unplaced <- as.numeric(m$unplaced)
  shown <- format(as.numeric(m$markers) - unplaced, big.mark = ",")
  mtext(if (unplaced > 0)
          sprintf("%s markers; %s without chromosome or position, not shown", shown,
                  format(unplaced, big.mark = ","))
        else sprintf("%s markers", shown),
        side = 3, line = 0.2, cex = 0.9, col = "#555555")
  output$complete <- TRUE
  invisible(file)
}

draw_manhattan_page <- function(m) {
  if (is.null(m)) return(invisible(NULL))
  file <- paste0(m$name, ".png")
  tryCatch(draw_manhattan(m, file), error = function(e) {
    if (inherits(e, "talvenor_error")) stop(e)  # the file could not be written
    stop(talvenor_error(sprintf("Error while drawing '%s': %s", file, conditionMessage(e))))
  })
}
