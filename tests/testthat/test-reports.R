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
  in_new_dir({
    for (case in cases) {
      error <- tryCatch(do.call(combined, case[[1]]),
                        error = function(e) e)
      expect_s3_class(error, "talvenor_error")
      expect_identical(conditionMessage(error), paste0("\n", case[[2]]))
    }
    # every check comes before any page is written
    expect_length(list.files(), 0)
  })
})

test_that("the menu links every report and the frameset shows the first", {
  reports <- matrix(c("Study one", "S&2", "S3",
                      "out/qc_S1.html", "/abs/qc_S2.html", "C:/win/qc_S3.html"), ncol = 2)
  in_new_dir({
    expect_null(combined(reports))
    expect_setequal(list.files(), c("main.html", "menu.html"))
    menu <- read_text("menu.html")
    links <- regmatches(menu, gregexpr("<a href = \"[^\"]*\" target = \"trait\">[^<]*</a>", menu))[[1]]
    expect_identical(links, c(
      "<a href = \"out/qc_S1.html\" target = \"trait\">Study one</a>",
      "<a href = \"file:////abs/qc_S2.html\" target = \"trait\">S&amp;2</a>",
      "<a href = \"file:///C:/win/qc_S3.html\" target = \"trait\">S3</a>"))
    expect_false(grepl("Between-Study Comparisons", menu, fixed = TRUE))
    expect_match(menu, "<title>Talvenor 0.1.0</title><style type = \"text/css\">\n", fixed = TRUE)
    # the style sheet is copied byte for byte
    css <- readChar(file.path(resources_dir(), "menu_style.css"), 1e6, useBytes = TRUE)
    expect_true(grepl(css, menu, fixed = TRUE))

    main <- read_text("main.html")
    expect_match(main, "^<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" ")
    expect_match(main, paste0("<frameset cols = \"240, \\*\"><frame src=\"menu.html\" ",
                              ".*<frame src=\"out/qc_S1.html\" name=\"trait\""))
  })
})

test_that("boxplot images give the between-study page and its menu link", {
  reports <- matrix(c("S1", "S2", "qc_S1.html", "qc_S2.html"), ncol = 2)
  in_new_dir({
    combined(reports, c("boxplots_EFFECT.png", "boxplots_EFFECT_HQ.png"))
    expect_setequal(list.files(), c("main.html", "menu.html", "boxplots.html"))
    page <- read_text("boxplots.html")
    images <- regmatches(page, gregexpr("<img src = \"[^\"]*\"", page))[[1]]
    expect_identical(images, c("<img src = \"boxplots_EFFECT.png\"",
                               "<img src = \"boxplots_EFFECT_HQ.png\""))
    expect_match(page, "<h1>Talvenor 0.1.0</h1><hr /><p>Between-Study Comparison<br />",
                 fixed = TRUE)
    expect_match(page, "// <![CDATA[\n", fixed = TRUE)
    expect_match(read_text("menu.html"),
                 "<a href = \"boxplots.html\" target = \"trait\">Between-Study Comparisons</a>",
                 fixed = TRUE)
  })
})

test_that("combined pages report missing resources and unwritable outputs", {
  reports <- matrix(c("S1", "qc_S1.html"), ncol = 2)
  in_new_dir({
    no_separator <- sub("/$", "", resources_dir())
    error <- tryCatch(combined(reports, "b.png", resources = no_separator), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error),
                 paste0("^\nError while opening '", no_separator, "script.js' input file.\n"))
    expect_match(conditionMessage(error), "Class name   : Analyzer", fixed = TRUE)

    # a directory in the way of the page cannot be opened for writing
    unlink(list.files())
    dir.create("menu.html")
    error <- tryCatch(combined(reports), error = function(e) e)
    expect_match(conditionMessage(error), "^\nError while opening 'menu.html' output file.\n")
    expect_false(file.exists("main.html"))

    error <- tryCatch(combined(matrix(character(0), ncol = 2)), error = function(e) e)
    expect_match(conditionMessage(error),
                 "^\nThe 'gwa_file_names' argument has an invalid value.\n")
  })
})

test_that("resource files define minmax and style every class the pages use", {
  js <- read_text(file.path(resources_dir(), "script.js"))
  expect_match(js, "function minmax(button)", fixed = TRUE)
  expect_false(grepl("]]>", js, fixed = TRUE))
  css <- read_text(file.path(resources_dir(), "content_style.css"))
  for (class in c("header", "headertext", "section", "sectionname", "subsection",
                  "subsectionname", "groups", "result", "container", "spacer", "float"))
    expect_match(css, paste0("\\.", class, "\\b"), info = class)
  menu <- read_text(file.path(resources_dir(), "menu_style.css"))
  for (class in c("panel", "menu")) expect_match(menu, paste0("\\.", class, "\\b"), info = class)
})

test_that("pages are drawn into <name>.png with the data of their figures", {
  set.seed(3)
  values <- c(rnorm(2000), 12, 15)
  qq <- fake_qqplot(list(
    list(name = "MAF > 0.05", colour = "blue", lambda = 1.0234, p = c(0, 0, runif(998))),
    list(name = "All", colour = "no-such-colour", lambda = NaN, p = numeric(0))))
  pages <- list(
    fake_page("out/qc_S1_P", "Distribution of P",
              histograms = list(fake_histogram(values), fake_histogram(values[1:500], "HQ")),
              boxplots = list(fake_boxplot(values), fake_boxplot(values[1:500]))),
    fake_page("out/qc_S1_qqplot_MAF", "qqplot_MAF", qqplots = list(qq)),
    fake_page("out/qc_S1_empty", "nothing"))
  in_new_dir({
    dir.create("out")
    files <- talvenor:::draw_pages(pages)
    expect_identical(files, c("out/qc_S1_P.png", "out/qc_S1_qqplot_MAF.png"))
    expect_equal(png_size("out/qc_S1_P.png"), c(width = 960, height = 960))
    expect_equal(png_size("out/qc_S1_qqplot_MAF.png"), c(width = 600, height = 600))
    expect_false(file.exists("out/qc_S1_empty.png"))

    error <- tryCatch(talvenor:::draw_pages(list(fake_page("missing/dir/x", "",
                                                           qqplots = list(qq)))),
                      error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error), "missing/dir/x.png", fixed = TRUE)
  })

  d <- talvenor:::qqplot_data(qq)
  # p-values of 0 sit on the top edge instead of being dropped
  expect_equal(sum(d$on_edge), 2)
  expect_true(all(d$y[d$on_edge] == d$ylim[2]))
  expect_true(all(d$y[!d$on_edge] < d$ylim[2]))
  expect_equal(d$x, c(-log10(seq_len(1000) / 1000)))
  expect_identical(d$legend, c("MAF > 0.05 (lambda = 1.0234, n = 1,000)", "All (lambda = NA, n = 0)"))
  expect_identical(d$colours[1], "blue")
  expect_false(d$colours[2] == "no-such-colour")

  b <- talvenor:::boxplot_data(fake_boxplot(values, width = NaN))
  expect_null(b$widths)
  expect_equal(b$z$out, grDevices::boxplot.stats(values)$out)
})

test_that("combined boxplots put one box per file under the file's label", {
  set.seed(4)
  file_pages <- lapply(1:3, function(i) list(
    fake_page("boxplots_EFFECT", "All Data",
              boxplots = list(fake_boxplot(rnorm(300, sd = i), name = paste0("S", i), width = 100 * i))),
    if (i != 2) fake_page("boxplots_EFFECT_HQ", "High Quality Data",
                          boxplots = list(fake_boxplot(c(rnorm(50), 9 + i), name = paste0("S", i))))))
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

  in_new_dir({
    files <- talvenor:::draw_combined_boxplots(file_pages)
    expect_identical(files, c("boxplots_EFFECT.png", "boxplots_EFFECT_HQ.png"))
    for (f in files) expect_false(is.null(png_size(f)))
  })
})
