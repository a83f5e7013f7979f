# The studies of a run side by side: standard error against sample size,
# and the studies that stand out.

study_rows <- function(se, n, lambda = rep(1, length(se)), markers = rep(1000, length(se)),
                       pz_correlation = rep(0.999, length(se)), duplicates = rep(0, length(se))) {
  results <- lapply(seq_along(se), function(i)
    list(facts = list(median_se = se[i], median_n = n[i], consistency = NULL)))
  summary <- data.frame(file = sprintf("s%d.txt", seq_along(se)), markers = markers,
                        lambda = lambda, pz_correlation = pz_correlation, pz_mismatches = 0,
                        variant_duplicates = duplicates, stringsAsFactors = FALSE)
  list(results = results, summary = summary)
}

test_that("a study off the line of SE against 1/sqrt(N), and any other odd one, is marked", {
  n <- c(4000, 9000, 16000, 25000, 10000)
  se <- 1.5 / sqrt(n)
  se[5] <- se[5] * 1.3  # a wrong N, or another scale
  rows <- study_rows(se, n, lambda = c(1, 1, 1.15, 1, 1), markers = c(1000, 1000, 1000, 300, 1000),
                     duplicates = c(0, 2, 0, 0, 0))
  table <- talvenor:::studies_table(rows$results, rows$summary)
  expect_equal(attr(table, "slope"), 1.5)
  expect_equal(table$se_ratio, c(1, 1, 1, 1, 1.3))
  expect_identical(table$stands_out, c(FALSE, TRUE, TRUE, TRUE, TRUE))
  expect_identical(table$reasons, c("", "2 duplicated variants", "lambda 1.150", "few markers",
                                    "standard error above the line by 30%"))

  # with two studies the line is the studies themselves: nothing is off it
  two <- study_rows(se[c(1, 5)], n[c(1, 5)])
  expect_false(any(talvenor:::studies_table(two$results, two$summary)$stands_out))
  # a study without a sample size has no ratio, and the others still have one
  rows <- study_rows(se, replace(n, 2, NA))
  table <- talvenor:::studies_table(rows$results, rows$summary)
  expect_true(is.na(table$se_ratio[2]))
  expect_identical(table$stands_out, c(FALSE, FALSE, FALSE, FALSE, TRUE))
})

test_that("the combined pages show the studies side by side and the menu links them", {
  dir <- withr::local_tempdir()
  extdata <- system.file("extdata", package = "talvenor")
  file.copy(list.files(extdata, full.names = TRUE), dir)
  # the second study once more, its sample sizes tripled
  study <- read.delim(file.path(dir, "study2.txt.gz"), stringsAsFactors = FALSE)
  study$N <- study$N * 3
  qc_write_table(study, file.path(dir, "study4.txt"))
  withr::local_dir(dir)
  writeLines(c(readLines("example_script.txt"), "PROCESS study4.txt S4"), "s.txt")
  result <- suppressWarnings(quality_check("s.txt", quiet = TRUE))
  studies <- attr(result, "studies")
  expect_identical(studies$study, result$file)
  expect_equal(studies$median_n[4], 3 * studies$median_n[2])
  expect_equal(studies$se_ratio[4], sqrt(3) * studies$se_ratio[2], tolerance = 1e-6)
  expect_identical(grepl("standard error above the line", studies$reasons), c(FALSE, FALSE, FALSE, TRUE))

  page <- paste(readLines("studies.html"), collapse = "\n")
  expect_equal(lengths(regmatches(page, gregexpr("<tr class = \"standsout\">", page))),
               sum(studies$stands_out))
  expect_match(page, "<img src = \"studies_se.png\"", fixed = TRUE)
  expect_true(file.exists("studies_se.png"))
  expect_match(paste(readLines("menu.html"), collapse = ""),
               "<a href = \"studies.html\" target = \"trait\">Studies Compared</a><br /></div>",
               fixed = TRUE)
})
