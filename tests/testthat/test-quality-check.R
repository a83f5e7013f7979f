qc_dir <- function() {
  dir <- tempfile("qc_")
  dir.create(dir)
  dir
}

# R's own definitions of the report's moments.
qc_skewness <- function(x) mean(((x - mean(x)) / sd(x))^3)
qc_kurtosis <- function(x) mean(((x - mean(x)) / sd(x))^4) - 3
# The library's "definitely greater" comparison.
qc_gt <- function(x, t) {
  e <- ifelse(pmax(abs(x), abs(t)) == 0, 0, floor(log2(pmax(abs(x), abs(t)))) + 1)
  !is.na(x) & (x - t > 1e-8 * 2^e)
}

test_that("perform_quality_check checks its arguments in order", {
  dir <- qc_dir()
  file <- qc_write_table(qc_gwas_data(10), file.path(dir, "study1.txt"))
  writeLines(c("PREFIX qc_", paste("PROCESS", file)), file.path(dir, "script.txt"))
  descriptor <- read_script(file.path(dir, "script.txt"))[[1]]
  on.exit(release_descriptor(descriptor))
  pointer <- talvenor:::descriptor_pointer(descriptor)
  cases <- list(
    list(NULL, "r/", "\nThe external Descriptor pointer argument is NULL."),
    list("x", "r/", "\nThe external Descriptor pointer argument has an incorrect type."),
    list(pointer, NULL, "\nThe resource path is NULL."),
    list(pointer, 1, "\nThe resource path is not a string."),
    list(pointer, character(), "\nThe resource path is empty."),
    list(pointer, c("a/", "b/"), "\nThe resource path has multiple values."))
  for (case in cases) {
    message <- tryCatch(.Call("perform_quality_check", case[[1]], case[[2]],
                              PACKAGE = "talvenor"),
                        error = function(e) conditionMessage(e))
    expect_identical(message, case[[3]])
  }
})

test_that("the statistics of every numeric column agree with R", {
  dir <- qc_dir()
  d <- qc_gwas_data(3000, seed = 11)
  d$EFFECT[5] <- NA
  file <- qc_write_table(d, file.path(dir, "study1.txt"))
  run <- qc_run(file)
  expect_identical(run$result[[1]], "study1.txt")
  expect_identical(run$result[[2]], file.path(dir, "qc_study1.html"))
  expect_true(file.exists(run$result[[2]]))
  expect_length(run$result[[5]], 2)
  expect_true(all(run$result[[5]] >= 0))

  expect_identical(grep("^7\\.", run$lines, value = TRUE), c(
    "7.1) Sample size (N)", "7.2) Minor allele frequency (FREQLABEL)",
    "7.3) Imputation quality (IMP_QUALITY)", "7.4) Effect size (EFFECT)",
    "7.5) Standard error (STDERR)", "7.6) P-value (PVALUE)", "7.7) Position (POSITION)",
    "7.8) Hardy-Weinberg equilibrium p-value (HWE_PVAL)", "7.9) Genotyping callrate (CALLRATE)",
    "7.10) SNPs used for imputation vs. imputed SNPs"))

  folded <- ifelse(d$FREQLABEL > 0.5, 1 - d$FREQLABEL, d$FREQLABEL)
  columns <- list(
    list("Effect size \\(EFFECT\\)", d$EFFECT),
    list("Standard error \\(STDERR\\)", d$STDERR),
    list("P-value \\(PVALUE\\)", d$PVALUE),
    list("Minor allele frequency \\(FREQLABEL\\)", folded),
    list("Imputation quality \\(IMP_QUALITY\\)", d$IMP_QUALITY),
    list("Hardy-Weinberg equilibrium p-value \\(HWE_PVAL\\)", d$HWE_PVAL),
    list("Genotyping callrate \\(CALLRATE\\)", d$CALLRATE))
  for (column in columns) {
    block <- qc_subsection(run$lines, column[[1]])
    x <- column[[2]][!is.na(column[[2]])]
    expect_equal(qc_statistic(block, "N "), length(x))
    expect_equal(qc_statistic(block, "No. of NAs"), sum(is.na(column[[2]])))
    expect_equal(qc_statistic(block, "Mean"), mean(x), tolerance = 1e-6)
    expect_equal(qc_statistic(block, "StdDev"), sd(x), tolerance = 1e-6)
    expect_equal(qc_statistic(block, "Skewness"), qc_skewness(x), tolerance = 1e-6)
    expect_equal(qc_statistic(block, "Kurtosis"), qc_kurtosis(x), tolerance = 1e-6)
    quantiles <- as.numeric(sub(".*= ", "", block[grepl("%)?\t+ = ", block)]))
    expect_equal(quantiles,
                 unname(round(quantile(x, c(0, 0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99, 1)), 3)),
                 tolerance = 1e-9)
  }
  block <- qc_subsection(run$lines, "Sample size \\(N\\)")
  expect_equal(qc_statistic(block, "Min"), min(d$N))
  expect_equal(qc_statistic(block, "Max"), max(d$N))
  expect_equal(qc_statistic(block, "Median"), median(d$N))
  expect_false(any(startsWith(block, " Skewness")))

  # The CSV table: high-quality subsets (MAF > 0.01, IMP > 0.3, SE > 0).
  csv <- qc_read_csv(run$csv)
  hq <- qc_gt(folded, 0.01) & qc_gt(d$IMP_QUALITY, 0.3) & qc_gt(d$STDERR, 0)
  for (column in list(list("EFFECT", d$EFFECT), list("PVALUE", d$PVALUE),
                      list("MAF", folded), list("N", d$N), list("CALLRATE", d$CALLRATE))) {
    x <- column[[2]][hq & !is.na(column[[2]])]
    cells <- csv[, column[[1]]]
    expect_equal(as.numeric(cells["N"]), sum(!is.na(column[[2]])))
    expect_equal(as.numeric(cells["N_HQ"]), length(x))
    expect_equal(as.numeric(cells["N_NAs"]), sum(is.na(column[[2]])))
    expect_equal(as.numeric(cells[c("Mean", "StdDev", "Min", "Max", "Median")]),
                 c(mean(x), sd(x), min(x), max(x), median(x)), tolerance = 1e-6)
    expect_equal(as.numeric(cells[c("Skewness", "Kurtosis")]),
                 c(qc_skewness(x), qc_kurtosis(x)), tolerance = 1e-5)
  }

  # Moments of the standardized high-quality effects, least significant first.
  pair <- hq & !is.na(d$EFFECT) & !is.na(d$STDERR)
  e <- d$EFFECT[pair]
  p <- pchisq((e / d$STDERR[pair])^2, 1, lower.tail = FALSE)
  e <- e[order(p, decreasing = TRUE)]
  kept <- lapply(c(0.5, 0.75, 0.95, 0.99, 1), function(f) e[seq_len(floor(length(e) * f))])
  expect_equal(as.numeric(csv["Skewness", paste0("STD_EFFECT_", c(0.5, 0.75, 0.95, 0.99, 1))]),
               vapply(kept, qc_skewness, 0), tolerance = 1e-5)
  expect_equal(as.numeric(csv["Kurtosis", paste0("STD_EFFECT_", c(0.5, 0.75, 0.95, 0.99, 1))]),
               vapply(kept, qc_kurtosis, 0), tolerance = 1e-5)
})

test_that("plot data agree with hist, boxplot.stats and the inflation factor", {
  dir <- qc_dir()
  d <- qc_gwas_data(4000, seed = 5)
  # Four significant digits keep every value clear of the class boundaries'
  # rounding fuzz.
  d$EFFECT <- signif(d$EFFECT, 4)
  file <- qc_write_table(d, file.path(dir, "study1.txt"))
  run <- qc_run(file)
  pages <- run$result[[3]]
  skip_if(is.null(pages), "no plot pages yet")
  titles <- vapply(pages, `[[`, "", 1)
  effect_page <- pages[[which(titles == "Distribution of EFFECT")]]
  x <- d$EFFECT[!is.na(d$EFFECT)]
  h <- hist(x, breaks = 1000, plot = FALSE)
  expect_equal(effect_page[[3]][[1]]$breaks, h$breaks)
  expect_equal(effect_page[[3]][[1]]$counts, h$counts)
  expect_equal(effect_page[[4]][[1]][[1]]$stats[, 1], boxplot.stats(x)$stats)
  expect_equal(effect_page[[4]][[1]][[2]], unname(quantile(x, c(0, 0.25, 0.5, 0.75, 1))))

  # The p-value series: names (descriptions), colours, sizes and lambdas of
  # every merged QQ plot against the same subsets taken in R.
  folded <- ifelse(d$FREQLABEL > 0.5, 1 - d$FREQLABEL, d$FREQLABEL)
  p <- d$PVALUE
  in_range <- !is.na(p) & p > 0 & p <= 1
  se_ok <- qc_gt(d$STDERR, 0)
  subsets <- list(
    "Unfiltered" = in_range,
    "MAF > 0.01 and IMP > 0.3" = !is.na(p) & qc_gt(folded, 0.01) & qc_gt(d$IMP_QUALITY, 0.3) & se_ok,
    "MAF > 0.05 and IMP > 0.6" = !is.na(p) & qc_gt(folded, 0.05) & qc_gt(d$IMP_QUALITY, 0.6) & se_ok,
    "MAF > 0.01" = in_range & qc_gt(folded, 0.01) & se_ok & !is.na(d$EFFECT),
    "MAF > 0.05" = in_range & qc_gt(folded, 0.05) & se_ok & !is.na(d$EFFECT),
    "IMP > 0.3" = in_range & qc_gt(d$IMP_QUALITY, 0.3) & se_ok & !is.na(d$EFFECT),
    "IMP > 0.6" = in_range & qc_gt(d$IMP_QUALITY, 0.6) & se_ok & !is.na(d$EFFECT))
  lambda <- function(p) median(qchisq(p, 1, lower.tail = FALSE)) / qchisq(0.5, 1, lower.tail = FALSE)
  merged <- list(
    qqplot_MAF = c("MAF > 0.05", "MAF > 0.01", "Unfiltered"),
    qqplot_IMP = c("IMP > 0.6", "IMP > 0.3", "Unfiltered"),
    qqplot_MAF_IMP = c("MAF > 0.05 and IMP > 0.6", "MAF > 0.01 and IMP > 0.3", "Unfiltered"))
  for (title in names(merged)) {
    qq <- pages[[which(titles == title)]][[5]][[1]]
    expect_length(qq, 18)
    groups <- split(qq, rep(1:3, each = 6))
    expect_identical(vapply(groups, `[[`, "", 1), merged[[title]], ignore_attr = TRUE)
    expect_identical(vapply(groups, `[[`, "", 2), c("blue", "red", "black"), ignore_attr = TRUE)
    for (group in groups) {
      x <- p[subsets[[group[[1]]]]]
      expect_equal(group[[4]], length(x))
      expect_equal(group[[3]], lambda(x), tolerance = 1e-9)
    }
  }
})

test_that("the subsets of a file of a few lines get the figures of their values", {
  # Tiny files make tiny initial mark arrays: marks beyond their first bits
  # must still count for the sorted subsets.
  dir <- qc_dir()
  for (n in c(5, 7, 12, 30)) {
    d <- qc_gwas_data(n, seed = n, na_rate = 0)
    file <- qc_write_table(d, file.path(dir, sprintf("tiny%d.txt", n)))
    pages <- qc_run(file)$result[[3]]
    titles <- vapply(pages, `[[`, "", 1)
    figures <- pages[[which(titles == "Distribution of PVALUE")]][[3]]
    folded <- ifelse(d$FREQLABEL > 0.5, 1 - d$FREQLABEL, d$FREQLABEL)
    x <- d$PVALUE[qc_gt(folded, 0.01) & qc_gt(d$IMP_QUALITY, 0.3) & qc_gt(d$STDERR, 0)]
    h <- hist(x, breaks = 1000, plot = FALSE)
    expect_identical(figures[[2]]$xname, "PVALUE_HQ_1")
    expect_equal(figures[[2]]$breaks, h$breaks, info = n)
    expect_equal(figures[[2]]$counts, h$counts, info = n)
  }
})

test_that("verbosity and thresholds of the script reach the figures", {
  dir <- qc_dir()
  file <- qc_write_table(qc_gwas_data(300, seed = 8), file.path(dir, "study1.txt"))
  figures <- function(run) {
    pages <- run$result[[3]]
    counts <- vapply(pages, function(page) c(length(page[[3]]), length(page[[4]])), c(0, 0))
    setNames(paste(counts[1, ], counts[2, ]), vapply(pages, `[[`, "", 1))
  }
  low <- figures(qc_run(file))
  high <- qc_run(file, c("VERBOSITY HIGH", "MAF 0.05 0.02", "IMP 0.4 0.2"))
  expect_identical(low[c("Distribution of PVALUE", "Distribution of EFFECT",
                         "Distribution of N")],
                   c("Distribution of PVALUE" = "2 0", "Distribution of EFFECT" = "1 2",
                     "Distribution of N" = "1 0"))
  expect_false(any(c("Distribution of HWE_PVAL", "Distribution of CALLRATE",
                     "Distribution of IMPUTED") %in% names(low)))
  expect_identical(figures(high)[c("Distribution of HWE_PVAL", "Distribution of CALLRATE",
                                   "Distribution of IMPUTED", "Distribution of USED_FOR_IMP",
                                   "Distribution of N")],
                   c("Distribution of HWE_PVAL" = "1 1", "Distribution of CALLRATE" = "1 1",
                     "Distribution of IMPUTED" = "1 1", "Distribution of USED_FOR_IMP" = "1 1",
                     "Distribution of N" = "1 1"))
  titles <- vapply(high$result[[3]], `[[`, "", 1)
  qq <- high$result[[3]][[which(titles == "qqplot_MAF_IMP")]][[5]][[1]]
  expect_identical(unlist(qq[c(1, 7, 13)]),
                   c("MAF > 0.05 and IMP > 0.4", "MAF > 0.02 and IMP > 0.2", "Unfiltered"))
  qq <- high$result[[3]][[which(titles == "qqplot_MAF")]][[5]][[1]]
  expect_identical(unlist(qq[c(1, 7)]), c("MAF > 0.05", "MAF > 0.02"))
})

test_that("fields lose surrounding blanks and tabs before their collector", {
  dir <- qc_dir()
  lines <- c("MARKER,EFFECT,PVALUE", "rs1, 0.5\t,0.5", "rs2,\t 1.5 ,0.25", "rs3,1,0.125")
  run <- qc_run(qc_write_lines(lines, file.path(dir, "blanks.txt")))
  block <- qc_subsection(run$lines, "Effect size \\(EFFECT\\)")
  expect_equal(qc_statistic(block, "N "), 3)
  expect_equal(qc_statistic(block, "Mean"), 1)
})

test_that("high-quality filters compare with the relative tolerance", {
  dir <- qc_dir()
  frequency <- c("0.0100000001", "0.0101", "0.01", "0.00999999999", "0.2", "0.99", "0.9899999999")
  lines <- c("MARKER\tEFFECT\tSTDERR\tPVALUE\tFREQLABEL\tIMP_QUALITY",
             sprintf("rs%d\t%d\t%s\t0.5\t%s\t0.9", seq_along(frequency), seq_along(frequency),
                     c("1e-300", "0.1", "0.1", "0.1", "0.1", "0.1", "0"), frequency))
  run <- qc_run(qc_write_lines(lines, file.path(dir, "edges.txt")))
  csv <- qc_read_csv(run$csv)
  # Passing MAF > 0.01 and SE > 0: 0.0101 and 0.2, the folded 0.99 (0.01,
  # inside the tolerance) fails, SE 1e-300 on line 1 is positive but its
  # frequency fails, SE 0 on the last line fails.
  expect_identical(csv[c("N", "N_HQ"), "EFFECT"], c(N = "7", N_HQ = "2"))
  expect_identical(csv["Mean", "EFFECT"], "3.5")
})

test_that("the text report is laid out as specified", {
  dir <- qc_dir()
  lines <- c("MARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tEFFECT\tSTDERR\tPVALUE\tINFO",
             "rs1\t1\t100\tA\tG\t0.5\t0.1\t0.01\tx",
             "rs2\t1\t200\tA\tAT\t-0.25\t0.2\t0.2\tx",
             "rs1\tX\t300\tC\tT\tNA\t0.1\t0.5\tx",
             "rs3\t2\tNA\tNA\tT\t0.125\tNA\t0.75\tx")
  file <- qc_write_lines(lines, file.path(dir, "twenty_chars_nam.txt"))
  run <- qc_run(file, abbreviation = NULL)
  report <- run$lines
  dash <- paste0("# ", strrep("-", 74), " #")
  blank <- paste0("# ", strrep(" ", 74), " #")
  expect_identical(report[1:2], c(dash, blank))
  expect_identical(report[3], sprintf("# %-74s #", paste("Talvenor", packageVersion("talvenor"))))
  expect_identical(report[5], paste0("# File scanned: twenty_chars_nam.txt", strrep(" ", 40), " #"))
  expect_match(report[6], "^# Date        : \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} +#$")
  expect_identical(nchar(report[1:8]), rep(78L, 8))
  expect_identical(tail(report, 3), c(dash, "", "THE QUALITY CONTROL IS FINISHED"))
  expect_identical(readBin(run$txt, "raw", file.size(run$txt))[file.size(run$txt)],
                   charToRaw("\n"))
  report[6] <- "<date line>"
  expect_snapshot(writeLines(report))
})

test_that("header checks list missing and additional columns", {
  dir <- qc_dir()
  d <- qc_gwas_data(50, seed = 2)
  names(d)[names(d) == "PVALUE"] <- "pvalue"
  d$INFO <- 1
  file <- qc_write_table(d[setdiff(names(d), "MARKER")], file.path(dir, "study2.csv"))
  insensitive <- qc_run(file)
  expect_identical(insensitive$txt, file.path(dir, "qc_study2.txt"))
  section <- function(lines, from, to) lines[(grep(from, lines) + 1):(grep(to, lines) - 1)]
  expect_identical(section(insensitive$lines, "^1\\)", "^2\\)"), c("", " MARKER", ""))
  expect_identical(section(insensitive$lines, "^2\\)", "^3\\)"), c("", " INFO", ""))
  expect_identical(insensitive$lines[grep("^3\\)", insensitive$lines) + 2], " Not available")

  sensitive <- qc_run(file, "CASESENSITIVE ON", abbreviation = "S1")
  expect_identical(sensitive$txt, file.path(dir, "qc_S1.txt"))
  expect_identical(section(sensitive$lines, "^1\\)", "^2\\)"), c("", " MARKER", " PVALUE", ""))
  expect_identical(section(sensitive$lines, "^2\\)", "^3\\)"), c("", " pvalue", " INFO", ""))
  expect_false(any(grepl("^7\\.[0-9]+\\) P-value", sensitive$lines)))
})

test_that("missing-value pairs are counted per line", {
  dir <- qc_dir()
  lines <- c("MARKER CHR POSITION EFFECT STDERR PVALUE",
             "rs1 1 10 0.1 NA 0.5",
             "rs2 1 20 0.2 NA NA",
             "NA 1 30 NA 0.1 0.5",
             "rs4 1 40 0.3 0.1 0.2")
  run <- qc_run(qc_write_lines(lines, file.path(dir, "pairs.txt")))
  warnings <- run$lines[startsWith(run$lines, " -- ")]
  # Every pair of the rule table is listed, in rule order, zeros included.
  rules <- rbind(c("EFFECT", "MARKER", 0), c("EFFECT", "CHR", 0), c("EFFECT", "POSITION", 0),
                 c("STDERR", "MARKER", 1), c("STDERR", "CHR", 0), c("STDERR", "POSITION", 0),
                 c("PVALUE", "MARKER", 1), c("PVALUE", "CHR", 0), c("PVALUE", "POSITION", 0),
                 c("EFFECT", "STDERR", 2), c("EFFECT", "PVALUE", 1), c("STDERR", "EFFECT", 1),
                 c("STDERR", "PVALUE", 0), c("PVALUE", "EFFECT", 1), c("PVALUE", "STDERR", 1))
  expect_identical(warnings, sprintf(" -- No. of non missing %s corresponding to missing %-12s : %s",
                                     rules[, 1], rules[, 2], rules[, 3]))
})

test_that("text and missing values in numeric columns are reported, not errors", {
  dir <- qc_dir()
  d <- qc_gwas_data(200, seed = 3)
  d$STDERR <- as.character(d$STDERR)
  d$STDERR[150] <- "oops"
  d$IMP_QUALITY <- NA
  run <- qc_run(qc_write_table(d, file.path(dir, "text.txt")))
  expect_true(" 'STDERR' : non-numeric values are present or all values are missing" %in%
                run$lines)
  expect_true(" 'IMP_QUALITY' : non-numeric values are present or all values are missing" %in%
                run$lines)
  # Pairs with the non-numeric STDERR are left out of the warnings.
  expect_false(any(grepl("STDERR", run$lines[startsWith(run$lines, " -- ")])))
  csv <- qc_read_csv(run$csv)
  expect_true(all(csv[, "STDERR"] == "NA"))
})

test_that("a header with a repeated column name gives both fields collectors", {
  dir <- qc_dir()
  lines <- c("MARKER\tPVALUE\tEFFECT\tPVALUE",
             "rs1\t0.5\t1\t0.1", "rs2\t0.25\t2\t0.2", "rs3\t0.125\t3\tx")
  run <- qc_run(qc_write_lines(lines, file.path(dir, "dup.txt")))
  expect_identical(run$lines[grep("^2\\)", run$lines)], "2) No additional columns were present")
  # The reports use the first of the two; the second turned non-numeric
  # without stopping the run.
  block <- qc_subsection(run$lines, "P-value \\(PVALUE\\)")
  expect_equal(qc_statistic(block, "Mean"), 0.875 / 3, tolerance = 1e-6)
  expect_length(grep("^7\\.[0-9]+\\) P-value", run$lines), 1)
})

test_that("the CSV table has its fixed layout and NA cells", {
  dir <- qc_dir()
  lines <- c("MARKER\tEFFECT\tSTDERR\tPVALUE", "rs1\t1\t0.5\t0.5", "rs2\t2\t0.5\t0.25")
  run <- qc_run(qc_write_lines(lines, file.path(dir, "study1.txt")))
  csv <- readLines(run$csv)
  expect_identical(csv[1], paste0(";N;EFFECT;STDERR;PVALUE;MAF;IMPUTED;IMP_QUALITY;CALLRATE;",
                                  "HWE_PVAL;STD_EFFECT_0.5;STD_EFFECT_0.75;STD_EFFECT_0.95;",
                                  "STD_EFFECT_0.99;STD_EFFECT_1"))
  labels <- c("N", "N_HQ", "N_NAs", "Mean", "StdDev", "Min", "Max", "Median", "Skewness",
              "Kurtosis")
  expect_identical(csv[-1], paste0(labels, strrep(";NA", 14)))

  # One high-quality line: the moments are not numbers, written as "nan".
  lines <- c("MARKER\tEFFECT\tSTDERR\tPVALUE\tFREQLABEL\tIMP_QUALITY",
             "rs1\t1\t0.5\t0.5\t0.3\t0.9", "rs2\t2\t0.5\t0.25\t0.001\t0.9",
             "rs3\tNA\t0.5\t0.25\t0.3\t0.9")
  run <- qc_run(qc_write_lines(lines, file.path(dir, "single.txt")))
  csv <- qc_read_csv(run$csv)
  expect_identical(unname(csv[, "EFFECT"]), c("2", "1", "1", "1", "nan", "1", "1", "1", "nan", "nan"))
  expect_identical(unname(csv["Kurtosis", 10:14]), rep("nan", 5))
  expect_identical(unname(csv["Mean", 10:14]), rep("NA", 5))
})

test_that("a gzip file gives the same reports as its plain twin", {
  dir <- qc_dir()
  d <- qc_gwas_data(500, seed = 4)
  plain <- qc_write_table(d, file.path(dir, "twin.txt"))
  gz <- file.path(dir, "twin.txt.gz")
  con <- gzfile(gz, "wb")
  writeLines(readLines(plain), con)
  close(con)
  a <- qc_run(plain, abbreviation = "A")
  b <- qc_run(gz, abbreviation = "B")
  expect_identical(a$lines[-(5:6)], b$lines[-(5:6)])
  expect_identical(readLines(a$csv), readLines(b$csv))
  # The value stores are sized from the text, not from the compressed bytes: an
  # estimate a few lines short makes every store grow by a whole increment. The
  # small gzip file is counted exactly; the plain one is sampled and now and then
  # comes out a line short, so only an excess over it is a fault.
  expect_lte(b$result[[5]][2], a$result[[5]][2] * 1.05)
})

test_that("a byte-order mark before the header changes nothing in the reports", {
  dir <- qc_dir()
  d <- qc_gwas_data(300, seed = 6)
  d$MARKER[2] <- d$MARKER[1]  # the duplicate check needs the first column
  plain <- qc_write_table(d, file.path(dir, "nobom.txt"))
  marked <- file.path(dir, "bom.txt")
  writeBin(c(as.raw(c(0xEF, 0xBB, 0xBF)), readBin(plain, "raw", file.size(plain))), marked)
  a <- qc_run(plain, abbreviation = "A")
  b <- qc_run(marked, abbreviation = "B")
  expect_identical(b$lines[-(5:6)], a$lines[-(5:6)])
  expect_identical(readLines(b$csv), readLines(a$csv))
  expect_true(any(grepl("MARKER", a$lines)))
})

test_that("bad input ends with the catalogue error", {
  dir <- qc_dir()
  header <- "MARKER\tEFFECT\tSTDERR\tPVALUE"
  good <- c("rs1\t0.1\t0.1\t0.5", "rs2\t0.2\t0.1\t0.4")
  set.seed(7)
  junk <- file.path(dir, "junk.txt")
  writeBin(as.raw(sample(0:255, 4000, replace = TRUE)), junk)
  truncated <- file.path(dir, "truncated.txt.gz")
  con <- gzfile(truncated, "wb")
  writeLines(c(header, rep(good, 5000)), con)
  close(con)
  bytes <- readBin(truncated, "raw", file.size(truncated))
  writeBin(bytes[seq_len(length(bytes) %/% 2)], truncated)
  # Separator detection looks at the first lines only; with the separator
  # given, the data pass meets the fault itself.
  tab <- "SEPARATOR TAB"
  cases <- list(
    empty = list(qc_write_lines(character(), file.path(dir, "empty.txt"), eol = "")),
    empty_first_line = list(qc_write_lines(c("", header, good), file.path(dir, "first.txt"))),
    too_many_fields = list(qc_write_lines(c(header, good, good, "rs5\t1\t1\t1\t1"),
                                          file.path(dir, "many.txt")), tab),
    too_few_fields = list(qc_write_lines(c(header, good[1], "rs2\t1\t1"),
                                         file.path(dir, "few.txt")), tab),
    ragged_undetected = list(file.path(dir, "few.txt")),
    blank_line = list(qc_write_lines(c(header, good, "", good), file.path(dir, "blank.txt"))),
    truncated_gzip = list(truncated),
    truncated_gzip_data_pass = list(truncated, tab),
    huge_line = list(qc_write_lines(c(header, paste0("rs1\t", strrep("1", 17e6), "\t1\t1"), good),
                                    file.path(dir, "huge.txt")), tab),
    binary_junk = list(junk),
    binary_junk_as_tab = list(junk, tab),
    separators = list(qc_write_lines(c("A,B;C", "1,2;3", "4,5;6"), file.path(dir, "seps.txt"))))
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_snapshot(cat(name, qc_error(case[[1]], case[-1]), sep = ":\n"))
  }
})
