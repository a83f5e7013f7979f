# Gzip outputs in the BGZF layout and BGZF inputs, through an operation.

gzip_io_sorted_data <- function(n = 5000) {
  x <- formatting_data(n)
  x$CHR <- sort(sample(1:3, n, TRUE))
  x$POS <- ave(seq_len(n), x$CHR, FUN = function(i) sort(sample(1e6, length(i))))
  x
}

test_that("a .gz output reads back everywhere and tabix indexes it by position", {
  skip_if(Sys.which("tabix") == "" || Sys.which("gzip") == "", "tabix or gzip missing")
  dir <- formatting_dir()
  x <- gzip_io_sorted_data()
  plain <- run_formatting(write_gwas(x, file.path(dir, "sorted.txt")), formatting_columns)
  packed <- run_formatting(write_gwas(x, file.path(dir, "sorted.txt.gz")), formatting_columns)
  expect_identical(packed$lines, plain$lines)
  expect_equal(system2("gzip", c("-t", packed$output)), 0)

  table <- output_table(plain$lines)
  chr <- match("CHR", colnames(table))
  pos <- match("POS", colnames(table))
  expect_equal(system2("tabix", c("-f", "-S", "1", "-s", chr, "-b", pos, "-e", pos,
                                  packed$output)), 0)
  hits <- system2("tabix", c(packed$output, "2:200000-400000"), stdout = TRUE)
  wanted <- table[, chr] == "2" & as.numeric(table[, pos]) >= 2e5 &
    as.numeric(table[, pos]) <= 4e5
  expect_gt(sum(wanted), 10)
  expect_identical(hits, plain$lines[-1][wanted])
})

test_that("a bgzip-compressed input gives what the plain input gives", {
  skip_if(Sys.which("bgzip") == "", "bgzip missing")
  dir <- formatting_dir()
  x <- formatting_data(20000)
  plain_file <- write_gwas(x, file.path(dir, "input.txt"))
  blocked_file <- file.path(dir, "blocked.txt.gz")
  expect_equal(system2("bgzip", c("-c", plain_file), stdout = blocked_file), 0)
  plain <- run_formatting(plain_file, formatting_columns)
  blocked <- run_formatting(blocked_file, formatting_columns)
  expect_identical(blocked$lines, plain$lines)
  expect_identical(blocked$result$lambda, plain$result$lambda)
})

test_that("gzip outputs and inputs are the same bytes on every thread count", {
  skip_if(Sys.which("bgzip") == "", "bgzip missing")
  dir <- formatting_dir()
  x <- formatting_data(30000)
  plain_file <- write_gwas(x, file.path(dir, "input.txt"))
  blocked_file <- file.path(dir, "blocked.txt.gz")
  expect_equal(system2("bgzip", c("-c", plain_file), stdout = blocked_file), 0)
  streamed_file <- write_gwas(x, file.path(dir, "streamed.txt.gz"))
  outputs <- list()
  for (threads in c(1, 3, 8)) {
    old <- options(talvenor.threads = threads)
    for (input in c(blocked_file, streamed_file)) {
      run <- run_formatting(input, formatting_columns, prefix = paste0("t", threads, "_"))
      outputs[[paste(threads, basename(input))]] <- readBin(run$output, "raw", 1e7)
    }
    options(old)
  }
  reference <- outputs[["1 blocked.txt.gz"]]
  expect_gt(length(reference), 100000)
  for (name in names(outputs)) expect_identical(outputs[[name]], reference, label = name)
})
