# annotate_gwas writes the same bytes and fails the same way for every thread
# count, with and without a map. The marker files are long enough for
# several blocks of lines, with long lines among them.

threads_annotation_files <- function(dir, n = 30000) {
  regions <- annotation_regions()
  markers <- annotation_markers(regions, n, seed = 31)
  markers$NOTE <- threads_long_notes(n)
  map <- data.frame(ID = c(markers$SNP[seq(1, n, 3)], markers$SNP[seq(1, n, 7)]),
                    CH = c(markers$CHR[seq(1, n, 3)], rep("2", length(seq(1, n, 7)))),
                    BP = as.integer(c(markers$POS[seq(1, n, 3)], seq(1, n, 7) * 50)))
  list(regions = annotation_write(annotation_table(regions), file.path(dir, "regions.txt")),
       map = annotation_write(annotation_table(map), file.path(dir, "map.txt")),
       lines = annotation_table(markers))
}

test_that("annotation writes the same bytes for 1, 2, 3 and 8 threads", {
  dir <- annotation_dir()
  files <- threads_annotation_files(dir)
  plain <- annotation_settings(files$regions)
  with_map <- c(plain, paste("MAP_FILE", files$map), "MAP_MARKER ID", "MAP_CHR CH",
                "MAP_POSITION BP")
  cases <- list(
    list(name = "regions, LF", file = "in.txt", settings = plain),
    list(name = "regions appended, CR-LF, no last terminator", file = "in.txt",
         settings = c(plain, "REGIONS_APPEND ON"), terminator = "\r\n", last_newline = FALSE),
    list(name = "regions, gzip input and output", file = "in.txt.gz", settings = plain),
    list(name = "map", file = "in.txt", settings = with_map),
    list(name = "map, regions appended, CR-LF", file = "in.txt",
         settings = c(with_map, "REGIONS_APPEND ON"), terminator = "\r\n"))
  for (case in cases) {
    input <- threads_write(file.path(dir, case$file), files$lines,
                           terminator = if (is.null(case$terminator)) "\n" else case$terminator,
                           last_newline = !identical(case$last_newline, FALSE))
    run <- threads_script_run(annotate_gwas, dir, case$settings, input)
    output <- file.path(dir, paste0("out_", case$file))
    serial <- threads_outcome(run, output, 1)
    expect_null(serial$failure, label = case$name)
    expect_gt(length(serial$files[[1]]), 1e5)
    for (threads in c(2, 3, 8)) {
      expect_identical(threads_outcome(run, output, threads), serial,
                       label = paste(case$name, "with", threads, "threads"))
    }
  }
})

test_that("a gzip output's compressors share the thread count with the annotation pass", {
  dir <- annotation_dir()
  files <- threads_annotation_files(dir)
  input <- threads_write(file.path(dir, "in.txt"), files$lines)
  folders <- threads_expect_gzip_share(annotate_gwas, dir,
                                       annotation_settings(files$regions, "REGIONS_APPEND ON"), input)
  expect_identical(threads_read_lines(file.path(folders[2], "out_named.txt.gz")),
                   threads_read_lines(file.path(folders[1], "out_in.txt")))
})

test_that("a bad marker line fails with the same text and line for every thread count", {
  dir <- annotation_dir()
  files <- threads_annotation_files(dir)
  plain <- annotation_settings(files$regions)
  with_map <- c(plain, paste("MAP_FILE", files$map), "MAP_MARKER ID", "MAP_CHR CH",
                "MAP_POSITION BP")
  cases <- list(
    list(name = "position not a number", line = 12346, text = "rs1\t1\tx\t0.5\tn",
         settings = plain),
    list(name = "empty line", line = 20002, text = "", settings = plain),
    list(name = "too few fields, map", line = 17001, text = "rs1\t1", settings = with_map))
  # and a map line that is no map line, in the map's second block
  map_lines <- readLines(files$map)
  bad_map <- annotation_write(replace(map_lines, 9001, "rs9\t1\tx"), file.path(dir, "bad_map.txt"))
  cases[[4]] <- list(name = "map position not a number", line = 9001, text = files$lines[2],
                     settings = c(plain, paste("MAP_FILE", bad_map), "MAP_MARKER ID", "MAP_CHR CH",
                                  "MAP_POSITION BP"))
  for (case in cases) {
    input <- threads_write(file.path(dir, "in.txt"), replace(files$lines, case$line, case$text))
    run <- threads_script_run(annotate_gwas, dir, case$settings, input)
    output <- file.path(dir, "out_in.txt")
    serial <- threads_outcome(run, output, 1)
    expect_match(serial$failure, paste0("\\b", case$line, "\\b"), label = case$name)
    for (threads in c(2, 8)) {
      expect_identical(threads_outcome(run, output, threads), serial,
                       label = paste(case$name, "with", threads, "threads"))
    }
  }
})
