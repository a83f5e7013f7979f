# Statistics and figures of the quality-check collectors against R.

test_that("histograms, boxplots and QQ plots of a quality check agree with R", {
  dir <- withr::local_tempdir()
  d <- coll_data(3000)
  file <- coll_write(d, file.path(dir, "study.txt"))
  result <- coll_run(file)
  figures <- coll_figures(result[[3]])

  p <- coll_values(d, "PVALUE", 0, 1)
  effect <- coll_values(d, "EFFECT")
  stderr <- coll_values(d, "STDERR", 0, Inf)
  stderr <- stderr[stderr > 0 & is.finite(stderr)]
  for (case in list(list("PVALUE All data", p), list("STDERR All data", stderr),
                    list("N All data", as.numeric(d$N)))) {
    ours <- figures$histograms[[case[[1]]]]
    expect_false(is.null(ours), label = case[[1]])
    theirs <- hist(case[[2]], breaks = 1000, plot = FALSE)
    expect_identical(ours$breaks, theirs$breaks, label = case[[1]])
    expect_identical(ours$counts, as.numeric(theirs$counts), label = case[[1]])
    expect_equal(ours$density, theirs$density, tolerance = 1e-12)
    expect_equal(ours$mids, theirs$mids, tolerance = 1e-14)
  }

  box <- figures$boxplots[["Distribution of EFFECT All data"]]
  expect_identical(box[[1]]$stats, matrix(boxplot.stats(effect)$stats, 5, 1))
  expect_identical(box[[1]]$n, as.numeric(length(effect)))
  expect_equal(box[[2]], unname(quantile(effect, c(0, 0.25, 0.5, 0.75, 1))), tolerance = 1e-14)
  expect_true(all(box[[1]]$out %in% boxplot.stats(effect)$out))

  # High-quality subset: MAF > 0.01 and IMP > 0.3 and STDERR > 0.
  freq <- suppressWarnings(as.numeric(d$FREQLABEL))
  maf <- ifelse(freq > 0.5, 1 - freq, freq)
  quality <- as.numeric(d$IMP_QUALITY)
  se <- suppressWarnings(as.numeric(d$STDERR))
  all_p <- suppressWarnings(as.numeric(d$PVALUE))
  hq <- !is.na(maf) & maf > 0.01 & quality > 0.3 & !is.na(se) & se > 0 & !is.na(all_p)
  hq_p <- all_p[hq]
  hq_hist <- figures$histograms[["PVALUE_HQ_1 MAF > 0.01 and IMP > 0.3"]]
  expect_identical(hq_hist$counts, as.numeric(hist(hq_p, breaks = 1000, plot = FALSE)$counts))
  all_effect <- suppressWarnings(as.numeric(d$EFFECT))
  hq_effect <- all_effect[!is.na(maf) & maf > 0.01 & quality > 0.3 & !is.na(se) & se > 0 &
                            !is.na(all_effect)]
  expect_identical(figures$boxplots[["Distribution of EFFECT MAF > 0.01 and IMP > 0.3"]][[1]]$stats,
                   matrix(boxplot.stats(hq_effect)$stats, 5, 1))

  lambda <- function(x) median(qchisq(x, 1, lower.tail = FALSE)) / qchisq(0.5, 1, lower.tail = FALSE)
  qq <- figures$qqplots[["qqplot_MAF_IMP"]]
  expect_length(qq, 18)
  expect_identical(qq[c(1, 7, 13)], list("MAF > 0.05 and IMP > 0.6", "MAF > 0.01 and IMP > 0.3",
                                         "Unfiltered"))
  expect_identical(qq[c(2, 8, 14)], list("blue", "red", "black"))
  expect_equal(qq[[9]], lambda(hq_p), tolerance = 1e-12)
  expect_identical(qq[[10]], length(hq_p))
  unfiltered <- p[p > 0]
  expect_equal(qq[[15]], lambda(unfiltered), tolerance = 1e-12)
  expect_identical(qq[[16]], length(unfiltered))
  # Thinned, ascending in rank: x falls, the first point is the smallest p.
  expect_true(length(qq[[17]]) > 10 && length(qq[[17]]) < length(unfiltered))
  expect_equal(qq[[18]][1], -log10(min(unfiltered)))
  expect_equal(qq[[17]][1], -log10(1 / length(unfiltered)))
})

test_that("the text blocks report R's statistics to seven digits", {
  dir <- withr::local_tempdir()
  d <- coll_data(2000, seed = 5)
  file <- coll_write(d, file.path(dir, "study.txt"))
  coll_run(file)
  lines <- readLines(file.path(dir, "coll_study.txt"))
  effect <- coll_values(d, "EFFECT")
  start <- grep("^7\\.[0-9]+\\) Effect size \\(EFFECT\\)$", lines)
  expect_length(start, 1)
  block <- lines[(start + 2):(start + 22)]
  statistic <- function(label) as.numeric(sub(".*= ", "", block[startsWith(block, paste0(" ", label))][1]))
  expect_identical(block[1], paste0(" N           = ", length(effect)))
  expected <- c(Mean = mean(effect), StdDev = sd(effect),
                Skewness = mean(((effect - mean(effect)) / sd(effect))^3),
                Kurtosis = mean(((effect - mean(effect)) / sd(effect))^4) - 3)
  for (label in names(expected)) {
    expect_equal(statistic(label), signif(expected[[label]], 7), tolerance = 1e-12, label = label)
  }
  expect_identical(statistic("No. of NAs"), as.numeric(sum(d$EFFECT == "NA")))
  quantiles <- quantile(effect, c(0, 0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99, 1))
  shown <- as.numeric(sub(".*= ", "", block[grep("\t = ", block)]))
  expect_identical(shown, round(unname(quantiles), 3))
})

test_that("non-numeric and empty columns are reported, not failed", {
  dir <- withr::local_tempdir()
  d <- coll_data(200, seed = 9)
  d$EFFECT[150] <- "oops"
  d$STDERR <- "NA"
  file <- coll_write(d, file.path(dir, "broken.txt"))
  result <- coll_run(file)
  lines <- readLines(file.path(dir, "coll_broken.txt"))
  expect_true(" 'EFFECT' : non-numeric values are present or all values are missing" %in% lines)
  expect_true(" 'STDERR' : non-numeric values are present or all values are missing" %in% lines)
  figures <- coll_figures(result[[3]])
  expect_null(figures$histograms[["STDERR All data"]])
  expect_null(figures$boxplots[["Distribution of EFFECT All data"]])  # no EFFECT figures at all
  expect_false(is.null(figures$boxplots[["Distribution of IMP_QUALITY All data"]]))
})

test_that("the converters give R's list layouts", {
  dir <- withr::local_tempdir()
  file <- coll_write(coll_data(500, seed = 3), file.path(dir, "layout.txt"))
  result <- coll_run(file)
  pages <- result[[3]]
  page <- pages[[1]]
  expect_length(page, 5)
  expect_type(page[[1]], "character")
  h <- page[[3]][[1]]
  expect_s3_class(h, "histogram")
  expect_length(h, 8)
  expect_identical(names(h), c("breaks", "counts", "density", "intensities", "mids", "xname",
                               "equidist", ""))
  expect_identical(h$density, h$intensities)
  expect_identical(h$equidist, TRUE)
  expect_length(h$breaks, length(h$counts) + 1)
  b <- page[[4]][[1]]
  expect_length(b, 4)
  expect_identical(names(b[[1]]), c("stats", "n", "conf", "out", "group", "names"))
  expect_identical(dim(b[[1]]$stats), c(5L, 1L))
  expect_identical(b[[1]]$conf, numeric(0))
  expect_length(b[[1]]$group, length(b[[1]]$out))
  expect_length(b[[2]], 5)
  histogram_only <- Filter(function(p) !is.null(p[[3]]) && is.null(p[[4]]), pages)
  expect_true(length(histogram_only) >= 1)
  expect_null(histogram_only[[1]][[5]])
  qq <- Filter(function(p) !is.null(p[[5]]), pages)[[1]][[5]][[1]]
  expect_length(qq, 18)
  expect_type(qq[[4]], "integer")
  expect_type(qq[[3]], "double")
})

test_that("the converters check their argument", {
  for (kind in c("Boxplot", "Histogram", "Qqplot", "Plot")) {
    routine <- paste0(kind, "2Robj")
    expect_error(talvenor:::talvenor_call(routine, NULL),
                 paste0("The external ", kind, " pointer argument is NULL."), fixed = TRUE)
    expect_error(talvenor:::talvenor_call(routine, "x"),
                 paste0("The external ", kind, " pointer argument has an incorrect type."),
                 fixed = TRUE)
  }
})
