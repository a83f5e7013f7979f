library(talvenor)

test_that("print_combined_reports checks its arguments in order", {
  reports <- matrix(c("S1", "qc_S1.html"), ncol = 2)
  cases <- list(
    list(list(reports, character(0), NULL, "/"), "The resource path is NULL."),
    list(list(reports, character(0), 1, "/"), "The resource path is not a string."),
    list(list(reports, character(0), character(0), "/"), "The resource path is empty."),
    list(list(reports, character(0), c("a/", "b/"), "/"), "The resource path has multiple values."),
    list(list(reports, character(0), "r/", NULL), "The path separator is NULL."),
    list(list(reports, character(0), "r/", 1), "The path separator is not a string."),
    list(list(reports, character(0), "r/", character(0)), "The path separator is empty."),
    list(list(reports, character(0), "r/", c("/", "/")), "The path separator has multiple values."),
    list(list(reports, character(0), "r/", ""), "The path separator is blank."),
    list(list(reports, character(0), "r/", "//"), "The path separator contains multiple characters."),
    list(list(NULL, character(0), "r/", "/"), "The reports argument is NULL."),
    list(list(c("S1", "qc_S1.html"), character(0), "r/", "/"), "The reports argument is not a matrix."),
    list(list(matrix(1:2, ncol = 2), character(0), "r/", "/"),
         "The type of reports argument is not 'character'."),
    list(list(matrix(c("a", "b", "c"), ncol = 3), character(0), "r/", "/"),
         "The number of columns in reports matrix is incorrect."),
    list(list(reports, NULL, "r/", "/"), "The boxplot names argument is NULL."),
    list(list(reports, new.env(), "r/", "/"), "The boxplot names argument is not a vector."),
    list(list(reports, 1:2, "r/", "/"), "The type of boxplot names argument is not 'character'.")
  )
  rep_in_new_dir({
    for (case in cases) {
      error <- tryCatch(do.call(rep_combined, case[[1]]),
                        error = function(e) e)
      expect_s3_class(error, "talvenor_error")
      expect_identical(library_text(error), paste0("\n", case[[2]]))
    }
    # every check comes before any page is written
    expect_length(list.files(), 0)
  })
})

test_that("the menu links every report and the frameset shows the first", {
  reports <- matrix(c("Study one", "S&2", "S3",
                      "out/qc_S1.html", "/abs/qc_S2.html", "C:/win/qc_S3.html"), ncol = 2)
  rep_in_new_dir({
    expect_null(rep_combined(reports))
    expect_setequal(list.files(), c("main.html", "menu.html"))
    menu <- rep_read_text("menu.html")
    links <- regmatches(menu, gregexpr("<a href = \"[^\"]*\" target = \"trait\">[^<]*</a>", menu))[[1]]
    expect_identical(links, c(
      "<a href = \"out/qc_S1.html\" target = \"trait\">Study one</a>",
      "<a href = \"file:////abs/qc_S2.html\" target = \"trait\">S&amp;2</a>",
      "<a href = \"file:///C:/win/qc_S3.html\" target = \"trait\">S3</a>"))
    expect_false(grepl("Between-Study Comparisons", menu, fixed = TRUE))
    expect_match(menu, "<title>Talvenor 0.1.0</title><style type = \"text/css\">\n", fixed = TRUE)
    # the style sheet is copied byte for byte
    css <- readChar(file.path(rep_resources_dir(), "menu_style.css"), 1e6, useBytes = TRUE)
    expect_true(grepl(css, menu, fixed = TRUE))

    main <- rep_read_text("main.html")
    expect_match(main, "^<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" ")
    expect_match(main, paste0("<frameset cols = \"240, \\*\"><frame src=\"menu.html\" ",
                              ".*<frame src=\"out/qc_S1.html\" name=\"trait\""))
  })
})

test_that("boxplot images give the between-study page and its menu link", {
  reports <- matrix(c("S1", "S2", "qc_S1.html", "qc_S2.html"), ncol = 2)
  rep_in_new_dir({
    rep_combined(reports, c("boxplots_EFFECT.png", "boxplots_EFFECT_HQ.png"))
    expect_setequal(list.files(), c("main.html", "menu.html", "boxplots.html"))
    page <- rep_read_text("boxplots.html")
    images <- regmatches(page, gregexpr("<img src = \"[^\"]*\"", page))[[1]]
    expect_identical(images, c("<img src = \"boxplots_EFFECT.png\"",
                               "<img src = \"boxplots_EFFECT_HQ.png\""))
    expect_match(page, "<h1>Talvenor 0.1.0</h1><hr /><p>Between-Study Comparison<br />",
                 fixed = TRUE)
    expect_match(page, "// <![CDATA[\n", fixed = TRUE)
    expect_match(rep_read_text("menu.html"),
                 "<a href = \"boxplots.html\" target = \"trait\">Between-Study Comparisons</a>",
                 fixed = TRUE)
  })
})

test_that("combined pages report missing resources and unwritable outputs", {
  reports <- matrix(c("S1", "qc_S1.html"), ncol = 2)
  rep_in_new_dir({
    no_separator <- sub("/$", "", rep_resources_dir())
    error <- tryCatch(rep_combined(reports, "b.png", resources = no_separator), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(library_text(error),
                 paste0("^\nError while opening '", no_separator,
                        "script.js' input file: No such file or directory\n"))
    expect_match(library_text(error), "Class name   : Analyzer", fixed = TRUE)

    # a directory in the way of the page cannot be opened for writing
    unlink(list.files())
    dir.create("menu.html")
    error <- tryCatch(rep_combined(reports), error = function(e) e)
    expect_match(library_text(error),
                 "^\nError while opening 'menu.html' output file: Is a directory\n")
    expect_false(file.exists("main.html"))

    error <- tryCatch(rep_combined(matrix(character(0), ncol = 2)), error = function(e) e)
    expect_match(library_text(error),
                 "^\nThe 'gwa_file_names' argument has an invalid value.\n")
  })
})

test_that("resource files define minmax and style every class the pages use", {
  js <- rep_read_text(file.path(rep_resources_dir(), "script.js"))
  expect_match(js, "function minmax(button)", fixed = TRUE)
  expect_false(grepl("]]>", js, fixed = TRUE))
  css <- rep_read_text(file.path(rep_resources_dir(), "content_style.css"))
  for (class in c("header", "headertext", "section", "sectionname", "subsection",
                  "subsectionname", "groups", "result", "container", "spacer", "float"))
    expect_match(css, paste0("\\.", class, "\\b"), info = class)
  menu <- rep_read_text(file.path(rep_resources_dir(), "menu_style.css"))
  for (class in c("panel", "menu")) expect_match(menu, paste0("\\.", class, "\\b"), info = class)
})

test_that("pages are drawn into <name>.png with the data of their figures", {
  set.seed(3)
  values <- c(rnorm(2000), 12, 15)
  qq <- rep_fake_qqplot(list(
    list(name = "MAF > 0.05", colour = "blue", lambda = 1.0234, p = c(0, 0, runif(998))),
    list(name = "All", colour = "no-such-colour", lambda = NaN, p = numeric(0))))
  pages <- list(
    rep_fake_page("out/qc_S1_P", "Distribution of P",
              histograms = list(rep_fake_histogram(values), rep_fake_histogram(values[1:500], "HQ")),
              boxplots = list(rep_fake_boxplot(values), rep_fake_boxplot(values[1:500]))),
    rep_fake_page("out/qc_S1_qqplot_MAF", "qqplot_MAF", qqplots = list(qq)),
    rep_fake_page("out/qc_S1_empty", "nothing"))
  rep_in_new_dir({
    dir.create("out")
    files <- talvenor:::draw_pages(pages)
    expect_identical(files, c("out/qc_S1_P.png", "out/qc_S1_qqplot_MAF.png"))
    # the report shows every figure at 400x300: drawn at twice that
    expect_equal(rep_png_size("out/qc_S1_P.png"), c(width = 800, height = 600))
    expect_equal(rep_png_size("out/qc_S1_qqplot_MAF.png"), c(width = 800, height = 600))
    expect_false(file.exists("out/qc_S1_empty.png"))

    error <- tryCatch(talvenor:::draw_pages(list(rep_fake_page("missing/dir/x", "",
                                                           qqplots = list(qq)))),
                      error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error), "missing/dir/x.png", fixed = TRUE)
  })

  # one row per kind of figure, each row shared evenly by its figures
  expect_equal(talvenor:::page_layout(c(1, 2)), rbind(c(1, 1), c(2, 3)))
  expect_equal(talvenor:::page_layout(c(2, 2)), rbind(c(1, 2), c(3, 4)))
  expect_equal(talvenor:::page_layout(c(2, 3)), rbind(rep(1:2, each = 3), rep(3:5, each = 2)))
  expect_equal(talvenor:::page_layout(1), matrix(1))

  d <- talvenor:::qqplot_data(qq)
  # p-values of 0 sit on the top edge instead of being dropped
  expect_equal(sum(d$on_edge), 2)
  expect_true(all(d$y[d$on_edge] == d$ylim[2]))
  expect_true(all(d$y[!d$on_edge] < d$ylim[2]))
  expect_equal(d$x, c(-log10(seq_len(1000) / 1000)))
  expect_identical(d$legend, c("MAF > 0.05 (lambda = 1.0234, n = 1,000)", "All (lambda = NA, n = 0)"))
  expect_identical(d$colours[1], "blue")
  expect_false(d$colours[2] == "no-such-colour")

  b <- talvenor:::boxplot_data(rep_fake_boxplot(values, width = NaN))
  expect_null(b$widths)
  expect_equal(b$z$out, grDevices::boxplot.stats(values)$out)

  # infinite outliers sit on the edges of the finite range and still draw
  infinite <- rep_fake_boxplot(c(values, Inf, -Inf))
  b <- talvenor:::boxplot_data(infinite)
  expect_equal(sum(b$on_edge), 2)
  expect_equal(range(b$z$out), range(values))
  rep_in_new_dir({
    talvenor:::draw_pages(list(rep_fake_page("inf", boxplots = list(infinite))))
    expect_false(is.null(rep_png_size("inf.png")))
  })
})

test_that("histograms are drawn with a readable number of bars of equal width", {
  set.seed(5)
  values <- c(runif(3000), 1.0004)
  cases <- list(list(classes = 1000, bars = 40, shown = 40), list(classes = 850, bars = 40, shown = 39),
                list(classes = 30, bars = 40, shown = 30), list(classes = 1000, bars = 20, shown = 20))
  for (case in cases) {
    h <- rep_fake_histogram(values)
    breaks <- seq(0, 1, length.out = case$classes + 1)
    h$breaks <- breaks
    h$counts <- as.numeric(graphics::hist(pmin(values, 1), breaks = breaks, plot = FALSE)$counts)
    shown <- talvenor:::histogram_bars(h, case$bars)
    info <- paste(case$classes, "classes,", case$bars, "bars")
    expect_length(shown$counts, case$shown)
    expect_equal(sum(shown$counts), sum(h$counts), info = info)
    expect_equal(shown$breaks[1], 0)
    expect_gte(shown$breaks[length(shown$breaks)], 1)
    expect_equal(diff(range(diff(shown$breaks))), 0, tolerance = 1e-12, info = info)
    expect_equal(sum(shown$density * diff(shown$breaks)), 1, info = info)
    # the first bar holds exactly the classes it covers
    covered <- h$breaks[-1] <= shown$breaks[2] + 1e-12
    expect_equal(shown$counts[1], sum(h$counts[covered]), info = info)
  }
})

test_that("figures speak of the file's own columns in plain words", {
  labels <- list(columns = c(PVALUE = "P", FREQLABEL = "EAF", EFFECT = "BETA", MARKER = "SNPID",
                             STDERR = "SE_BETA"))
  words <- function(name, title, qq = FALSE)
    talvenor:::page_words(rep_fake_page(name, title, qqplots = if (qq) list(list())), labels)
  cases <- list(
    list(name = "out/qc_S1_P", title = "Distribution of P", expect = "P-value (P)"),
    list(name = "qc_S1_EAF", title = "Distribution of EAF",
         expect = "Minor allele frequency (EAF folded at 0.5)"),
    # the longest column name that ends the page name wins
    list(name = "qc_S1_SE_BETA", title = "Distribution of SE_BETA", expect = "Standard error (SE_BETA)"),
    list(name = "qc_S1_qqplot_MAF", title = "qqplot_MAF", qq = TRUE,
         expect = "QQ plot of P by minor allele frequency"),
    list(name = "qc_S1_qqplot_MAF_IMP", title = "qqplot_MAF_IMP", qq = TRUE,
         expect = "QQ plot of P by minor allele frequency and imputation quality"),
    list(name = "qc_S1_other", title = "Distribution of other", expect = "Distribution of other"))
  for (case in cases) {
    expect_identical(words(case$name, case$title, isTRUE(case$qq))$title, case$expect,
                     info = case$name)
  }
  freq <- words("qc_S1_EAF", "Distribution of EAF")
  # the histogram's own data name (a derived collector's) gives way to the column
  expect_identical(freq$value, "Minor allele frequency (EAF folded at 0.5)")
  expect_identical(freq$words, "Minor allele frequency")
  expect_identical(talvenor:::panel_title("EAF", freq), "All data")
  expect_identical(talvenor:::panel_title("MAF > 0.01", freq), "MAF > 0.01")
})

test_that("the Manhattan plot puts chromosomes side by side and p = 0 on the top edge", {
  m <- list(name = "x_manhattan", title = "Manhattan plot of P", chromosomes = c("1", "2", "X"),
            chromosome_ends = c(1000, 500, 2000), chromosome = c(1L, 1L, 2L, 3L, 3L),
            position = c(10, 1000, 20, 5, 1500), log10p = c(1, 12, 0.5, Inf, 3),
            markers = 6, unplaced = 1, top = list())
  d <- talvenor:::manhattan_data(m)
  gap <- 0.01 * 3500
  expect_equal(d$x, c(10, 1000, 1000 + gap + 20, 1500 + 2 * gap + 5, 1500 + 2 * gap + 1500))
  expect_identical(d$colour[c(1, 3, 4)], talvenor:::MANHATTAN_COLOURS[c(1, 2, 1)])
  expect_equal(d$ylim[2], 1.06 * 12)
  expect_identical(d$on_edge, c(FALSE, FALSE, FALSE, TRUE, FALSE))
  expect_equal(d$y[4], d$ylim[2])
  expect_equal(d$centres, c(500, 1000 + gap + 250, 1500 + 2 * gap + 1000))
  # the genome-wide line stays in view when nothing reaches it
  m$log10p <- c(1, 2, 0.5, 1, 3)
  expect_equal(talvenor:::manhattan_data(m)$ylim[2], 1.06 * -log10(5e-8))
})

test_that("the report shows the Manhattan plot with the ten smallest p-values", {
  rep_in_new_dir({
    study <- rep_write_study("s1.txt", n = 1200, seed = 9)
    study$P[c(5, 50)] <- 0
    study$CHR[1:100] <- paste0("chr", c(1:22, "X")[1 + (1:100) %% 23])
    utils::write.table(study, "s1.txt", sep = "\t", quote = FALSE, row.names = FALSE)
    rep_write_script("script.txt", "s1.txt A", prefix = "out_")
    # the two p-values of 0 disagree with their effects
    expect_warning(result <- quality_check("script.txt", quiet = TRUE),
                   "2 p-values differ more than tenfold", class = "talvenor_warning")
    expect_equal(rep_png_size("out_A_manhattan.png"), c(width = 1600, height = 600))
    page <- rep_read_text(result$report)
    expect_match(page, paste0("<a href = \"out_A_manhattan.png\"><img src = \"out_A_manhattan.png\"",
                              " alt = \"out_A_manhattan.png\" title = \"Click to enlarge the figure\"",
                              " width = \"800\" height = \"300\" />"), fixed = TRUE)
    table <- substring(page, regexpr("id = \"smallest_p\"", page, fixed = TRUE))
    rows <- regmatches(table, gregexpr(
      "<tr><td>[^<]*</td><td>[^<]*</td><td>[0-9]+</td><td>[^<]*</td></tr>", table))[[1]]
    expect_length(rows, 10)
    cells <- do.call(rbind, strsplit(gsub("^<tr><td>|</td></tr>$", "", rows), "</td><td>"))
    expected <- study[order(study$P, seq_len(nrow(study))), ][1:10, ]
    expect_identical(cells[, 1], expected$SNPID)
    expect_identical(cells[, 2], as.character(expected$CHR))
    expect_identical(cells[, 3], as.character(expected$POS))
    expect_equal(as.numeric(cells[, 4]), expected$P, tolerance = 1e-3)
    # the QQ plots show at the figures' size too
    expect_match(page, "qqplot_MAF.png\" title = \"Click to enlarge the figure\" width = \"400\" height = \"300\"",
                 fixed = TRUE)
  })
  # no chromosome column: no Manhattan plot, nothing about it in the report
  rep_in_new_dir({
    study <- rep_write_study("s2.txt", n = 300)
    utils::write.table(study[names(study) != "CHR"], "s2.txt", sep = "\t", quote = FALSE,
                       row.names = FALSE)
    rep_write_script("script.txt", "s2.txt B")
    result <- quality_check("script.txt", quiet = TRUE)
    expect_false(file.exists("qc_B_manhattan.png"))
    expect_false(grepl("manhattan", rep_read_text(result$report), fixed = TRUE))
  })
})

test_that("combined boxplots put one box per file under the file's label", {
  set.seed(4)
  file_pages <- lapply(1:3, function(i) list(
    rep_fake_page("boxplots_EFFECT", "All Data",
              boxplots = list(rep_fake_boxplot(rnorm(300, sd = i), name = paste0("S", i), width = 100 * i))),
    if (i != 2) rep_fake_page("boxplots_EFFECT_HQ", "High Quality Data",
                          boxplots = list(rep_fake_boxplot(c(rnorm(50), 9 + i), name = paste0("S", i))))))
  merged <- talvenor:::combine_boxplot_pages(file_pages)
  expect_named(merged, c("boxplots_EFFECT", "boxplots_EFFECT_HQ"))
  all_data <- merged$boxplots_EFFECT[[1]]
  expect_identical(all_data$names, c("S1", "S2", "S3"))
  expect_equal(dim(all_data$stats), c(5, 3))
  expect_equal(merged$boxplots_EFFECT[[3]], c(100, 200, 300))
  expect_identical(merged$boxplots_EFFECT[[4]], "All Data")
  hq <- merged$boxplots_EFFECT_HQ[[1]]
  expect_identical(hq$names, c("S1", "S3"))
  # outliers keep pointing at their own file's box
  expect_equal(max(hq$out[hq$group == 2]), 12)
  expect_equal(max(hq$out[hq$group == 1]), 10)

  rep_in_new_dir({
    files <- talvenor:::draw_combined_boxplots(file_pages)
    expect_identical(files, c("boxplots_EFFECT.png", "boxplots_EFFECT_HQ.png"))
    for (f in files) expect_false(is.null(rep_png_size(f)))
  })
})

test_that("quality_check leaves a complete report set next to the reports", {
  rep_in_new_dir({
    rep_write_study("a.txt", seed = 1)
    rep_write_study("b.txt.gz", seed = 2)
    dir.create("out")
    rep_write_script("script.txt", c("a.txt A", "b.txt.gz B"), prefix = "out/qc_")
    result <- quality_check("script.txt", quiet = TRUE)
    expect_s3_class(result, "data.frame")
    expect_named(result, c("file", "report", "seconds", "memory_mb",
                           vapply(talvenor:::qc_figures(), `[[`, "", "name")))
    expect_identical(result$file, c("a.txt", "b.txt.gz"))
    expect_identical(result$report, c("out/qc_A.html", "out/qc_B.html"))
    expect_true(all(result$seconds >= 0 & result$memory_mb > 0))
    rep_expect_file(result$report[1])
    expect_identical(attr(result, "main"), file.path("out", "main.html"))

    page <- rep_read_text("out/qc_A.html")
    head <- strsplit(page, "\n", fixed = TRUE)[[1]][1:6]
    expect_identical(head, c(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">", "<head>", "<title>Talvenor 0.1.0</title>",
      "<script type = \"text/javascript\">", "// <![CDATA["))
    expect_match(page, "<h1>Talvenor 0.1.0</h1><hr /><p>a.txt<br />", fixed = TRUE)
    for (section in c("1) All the required columns are present",
                      "3) Duplicates among SNPIDs:", "8) ADDITIONAL WARNINGS:"))
      expect_match(page, section, fixed = TRUE)
    expect_match(page, "</div></body></html>$")

    # every image link resolves from the report's own directory
    sources <- regmatches(page, gregexpr("<img src = \"[^\"]*\"", page))[[1]]
    sources <- sub("^<img src = \"(.*)\"$", "\\1", sources)
    expect_true("qc_A_qqplot_MAF.png" %in% sources)
    expect_true("qc_A_BETA.png" %in% sources)
    expect_false(any(startsWith(sources, "out/")))
    for (source in sources) expect_false(is.null(rep_png_size(file.path("out", source))), info = source)

    expect_true(all(c("main.html", "menu.html", "boxplots.html", "boxplots_EFFECT.png",
                      "boxplots_EFFECT_HQ.png") %in% list.files("out")))
    menu <- rep_read_text("out/menu.html")
    expect_match(menu, "<a href = \"qc_A.html\" target = \"trait\">a.txt</a><br /><a href = \"qc_B.html\"",
                 fixed = TRUE)
  })
})

test_that("pages are named from the prefix and the file label", {
  cases <- data.frame(
    process = c("s1.txt A", "s1.TXT", "s1.txt.gz", "s1", "a_name_of_twenty.csv"),
    stem = c("qcA", "qcs1", "qcs1.txt.gz", "qcs1", "qca_name_of_twenty"),
    label = c("A", "s1.TXT", "s1.txt.gz", "s1", "a_name_of_tw"),
    stringsAsFactors = FALSE)
  rep_in_new_dir({
    for (i in seq_len(nrow(cases))) {
      file <- strsplit(cases$process[i], " ")[[1]][1]
      rep_write_study(file, n = 400, seed = i)
      rep_write_script("script.txt", cases$process[i], prefix = "qc",
                   extra = if (i == 1) "BOXPLOTWIDTH N")
      d <- talvenor::read_script("script.txt")[[1]]
      r <- talvenor:::talvenor_call("perform_quality_check", talvenor:::descriptor_pointer(d),
                                    rep_resources_dir())
      talvenor::release_descriptor(d)
      expect_identical(r[[2]], paste0(cases$stem[i], ".html"))
      names <- vapply(r[[3]], `[[`, "", 2)
      expect_true(paste0(cases$stem[i], "_P") %in% names, info = cases$process[i])
      expect_true(paste0(cases$stem[i], "_qqplot_MAF_IMP") %in% names)
      titles <- vapply(r[[3]], `[[`, "", 1)
      expect_identical(titles[names == paste0(cases$stem[i], "_P")], "Distribution of P")
      boxes <- r[[4]]
      expect_identical(vapply(boxes, `[[`, "", 2), c("boxplots_EFFECT", "boxplots_EFFECT_HQ"))
      expect_identical(vapply(boxes, `[[`, "", 1), c("All Data", "High Quality Data"))
      group <- boxes[[1]][[4]][[1]]
      expect_identical(group[[1]]$names, cases$label[i])
      study <- utils::read.delim(file)
      if (i == 1) expect_equal(group[[3]], median(study$N)) else expect_true(is.nan(group[[3]]))
    }
  })
})

test_that("a study without any p-value gets no QQ pages and a complete report", {
  rep_in_new_dir({
    rep_write_study("nop.txt", n = 500, p_missing = TRUE)
    rep_write_script("script.txt", "nop.txt")
    result <- quality_check("script.txt", quiet = TRUE)
    rep_expect_file(result$report)
    expect_length(list.files(pattern = "qqplot"), 0)
    page <- rep_read_text(result$report)
    expect_false(grepl("qqplot", page, fixed = TRUE))
    expect_match(page, "8) ADDITIONAL WARNINGS:", fixed = TRUE)
    expect_match(page, "</div></body></html>$")
    expect_true(file.exists("qc_nop_BETA.png"))
  })
})

test_that("quality_check failures name the file and keep the library's text", {
  rep_in_new_dir({
    rep_write_study("a.txt", n = 300)
    rep_write_script("script.txt", c("a.txt A", "missing.txt M"))
    error <- tryCatch(quality_check("script.txt", quiet = TRUE), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_identical(conditionMessage(error),
                     "cannot read input 'missing.txt': No such file or directory")
    # an unreadable input stops the run before any file is checked
    expect_false(file.exists("qc_A.txt"))
    expect_false(file.exists("main.html"))

    # the library itself needs the final separator on the resource path
    rep_write_script("script.txt", "a.txt A")
    suppressWarnings(quality_check("script.txt", combined = FALSE, quiet = TRUE))
    earlier <- rep_read_text("qc_A.html")
    d <- talvenor::read_script("script.txt")[[1]]
    no_separator <- sub("/$", "", rep_resources_dir())
    error <- tryCatch(talvenor:::talvenor_call("perform_quality_check",
                                               talvenor:::descriptor_pointer(d), no_separator),
                      error = function(e) e)
    talvenor::release_descriptor(d)
    expect_s3_class(error, "talvenor_error")
    expect_match(library_text(error),
                 paste0("^\nError while opening '", no_separator,
                        "script.js' input file: No such file or directory\n"))
    # the failed run leaves the earlier reports as they were
    expect_identical(rep_read_text("qc_A.html"), earlier)
    expect_false(any(grepl("tmp$", list.files())))

    # an output that cannot be opened is the catalogue error, not a crash
    unlink("qc_A.html")
    dir.create("qc_A.html")
    error <- tryCatch(quality_check("script.txt", quiet = TRUE), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_identical(conditionMessage(error),
                     "while processing 'a.txt': Error while opening 'qc_A.html' output file: Is a directory")
    expect_match(library_text(error), "Error while opening 'qc_A.html' output file: Is a directory\n",
                 fixed = TRUE)
  })
})

test_that("quality_check without plots draws nothing and links no between-study page", {
  rep_in_new_dir({
    rep_write_study("a.txt", n = 300)
    rep_write_script("script.txt", "a.txt A")
    result <- quality_check("script.txt", plots = FALSE, quiet = TRUE)
    expect_length(list.files(pattern = "\\.png$"), 0)
    expect_true(file.exists("main.html"))
    expect_false(file.exists("boxplots.html"))
    expect_false(grepl("Between-Study", rep_read_text("menu.html"), fixed = TRUE))
    expect_error(quality_check("script.txt", plots = NA), "'plots' must be TRUE or FALSE")
  })
})

test_that("the report inlines the resource files byte for byte", {
  in_dir <- rep_in_new_dir
  in_dir({
    dir.create("res")
    writeLines("function minmax(button) { }", "res/script.js")
    file.create("res/content_style.css")
    rep_write_study("a.txt", n = 300)
    rep_write_script("script.txt", "a.txt A")
    d <- talvenor::read_script("script.txt")[[1]]
    r <- talvenor:::talvenor_call("perform_quality_check", talvenor:::descriptor_pointer(d),
                                  paste0(getwd(), "/res/"))
    talvenor::release_descriptor(d)
    rep_expect_file(r[[2]])
    page <- rep_read_text(r[[2]])
    expect_match(page, "// <![CDATA[\nfunction minmax(button) { }\n\n// ]]>\n</script>\n",
                 fixed = TRUE)
    expect_match(page, "<style type = \"text/css\">\n</style></head><body>", fixed = TRUE)
  })
})

test_that("texts read from the file stay text in the report page", {
  rep_in_new_dir({
    name <- sprintf("rs%d", 1:12)
    name[c(4, 8)] <- "<script>x(\"&\")</script>"
    chr <- rep("1", 12)
    chr[6] <- "<img src=x>"
    writeLines(c("SNPID\tCHR\tPOS\tEA\tNEA\tBETA\tSE\tP\tEAF",
                 sprintf("%s\t%s\t%d\tA\tG\t0.01\t0.02\t0.5\t0.3", name, chr, 1000 * (1:12))),
               "study.txt")
    writeLines(c("MARKER SNPID", "CHR CHR", "POSITION POS", "ALLELE EA NEA", "EFFECT BETA",
                 "STDERR SE", "PVALUE P", "FREQLABEL EAF", "PREFIX qc_", "PROCESS study.txt"),
               "qc.txt")
    # the markup stands twice as a marker name
    expect_warning(quality_check("qc.txt", plots = FALSE, combined = FALSE, quiet = TRUE),
                   "1 marker name is duplicated", class = "talvenor_warning")
    page <- rep_read_text("qc_study.html")
    expect_false(grepl("<script>x", page, fixed = TRUE))
    expect_false(grepl("<img src=x>", page, fixed = TRUE))
    expect_match(page, "<tr><td>&lt;script&gt;x(&quot;&amp;&quot;)&lt;/script&gt;</td></tr>",
                 fixed = TRUE)
    expect_match(page, "<tr><td>&lt;img src=x&gt;</td><td>1</td></tr>", fixed = TRUE)
    # The text report keeps the texts as they are.
    expect_true(any(grepl("<script>x(\"&\")</script>", readLines("qc_study.txt"), fixed = TRUE)))
  })
})

test_that("a UTF-8 file name is cut between characters for the boxplot group", {
  rep_in_new_dir({
    # 12 bytes end inside the first CJK character
    name <- enc2utf8("\u00e9tude_\u00df_\u7814\u7a76.txt")
    rep_write_study(name, seed = 1)
    rep_write_study("b.txt", seed = 2)
    rep_write_script("script.txt", c(name, "b.txt"), prefix = "qc_")
    result <- quality_check("script.txt", quiet = TRUE)
    boxplot <- file.path(".", "boxplots_EFFECT.png")
    expect_false(is.null(rep_png_size(boxplot)))
    descriptor <- read_script("script.txt")[[1]]
    on.exit(release_descriptor(descriptor), add = TRUE)
    pages <- talvenor:::talvenor_call(
      "perform_quality_check", talvenor:::descriptor_pointer(descriptor),
      paste0(system.file("resources", package = "talvenor"), "/"))
    group <- pages[[4]][[1]][[4]][[1]][[1]]$names
    expect_identical(group, enc2utf8("\u00e9tude_\u00df_"))
    expect_true(validUTF8(group))
  })
})
