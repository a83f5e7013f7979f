library(talvenor)

test_that("every bin equals the brute-force answer, plain and gzip", {
  dir <- annotation_dir()
  regions <- annotation_regions()
  # Unsorted, and sorted as most result files are (bins reused between lines).
  cases <- list(list(deviations = c(0, 100000, 250000), command = character(), sorted = FALSE),
                list(deviations = c(0, 500, 20000, 60000), sorted = TRUE,
                     command = "REGIONS_DEVIATION 60000 0 20000 500"))
  for (case in cases) {
    markers <- annotation_markers(regions, deviations = case$deviations)
    if (case$sorted) markers <- markers[order(markers$CHR, markers$POS), ]
    expected <- annotation_brute(markers, regions, case$deviations)
    for (suffix in c(".txt", ".txt.gz")) {
      genes <- annotation_write(annotation_table(regions), file.path(dir, paste0("genes", suffix)))
      input <- annotation_write(annotation_table(markers), file.path(dir, paste0("study", suffix)))
      output <- annotation_run(dir, annotation_settings(genes, case$command), input)
      expect_equal(output, file.path(dir, paste0("annotated_study", suffix)))
      if (suffix == ".txt.gz") {
        expect_identical(readBin(output, "raw", 2), as.raw(c(0x1f, 0x8b)))
      }
      lines <- annotation_read(output)
      headers <- ifelse(case$deviations == 0, "IN", sprintf("+/-%d", as.integer(case$deviations)))
      expect_identical(lines[1], paste(c("SNP", "CHR", "POS", headers), collapse = "\t"))
      fields <- annotation_fields(lines[-1])
      expect_identical(fields[, 1:3], cbind(markers$SNP, markers$CHR, as.character(markers$POS)))
      expect_identical(annotation_sorted_bins(fields[, -(1:3), drop = FALSE]), expected)
    }
  }
  # The fixture must exercise what it claims to.
  expect_true(all(expected[markers$CHR == "4", ] == "NA"))
  expect_true(any(grepl(",", expected)))
})

test_that("bins follow the documented examples", {
  dir <- annotation_dir()
  genes <- annotation_write(c(
    "GENE\tCHROM\tSTART\tEND",
    "G1\tchr1\t1000\t2000",     # contains 1500
    "G2\tchr1\t51500\t60000",   # starts 50 kb away
    "T1\tchr1\t5000\t6000",     # identical bounds: one bin, file order
    "T2\tchr1\t5000\t6000",
    "E1\tchr1\t0\t1400",        # ends at p - 100 exactly
    "E2\tchr1\t1600\t1600",     # starts at p + 100 exactly
    "L1\tChr1\t1000\t2000",     # another spelling: unused while chr1 itself is listed
    "Z1\tchr2\t\t10"),          # an empty start reads as 0
    file.path(dir, "genes.txt"))
  input <- annotation_write(c("SNP,CHR,POS,EXTRA", "rs1,chr1,1500,x", "rs2,chr1,1300000,y",
                              "rs3,chrZ,10,z", "rs4,chr2,5,w"), file.path(dir, "study.csv"))
  output <- annotation_run(dir, annotation_settings(genes, "REGIONS_DEVIATION 0 100 100.7 100000"),
                           input)
  expect_identical(annotation_read(output), c(
    "SNP,CHR,POS,IN,+/-100,+/-100,+/-100000",
    "rs1,chr1,1500,G1,E1;E2,E1;E2,T1;T2;G2",
    "rs2,chr1,1300000,NA,NA,NA,NA",
    "rs3,chrZ,10,NA,NA,NA,NA",
    "rs4,chr2,5,Z1,NA,NA,NA"))

  # Append: the whole line, fields after the position included.
  output <- annotation_run(dir, annotation_settings(genes, c("REGIONS_DEVIATION 0",
                                                             "REGIONS_APPEND ON")), input)
  expect_identical(annotation_read(output), c(
    "SNP,CHR,POS,EXTRA,IN", "rs1,chr1,1500,x,G1", "rs2,chr1,1300000,y,NA", "rs3,chrZ,10,z,NA",
    "rs4,chr2,5,w,Z1"))
})

test_that("regions and map files spelled chr1, X or MT meet inputs spelled otherwise", {
  dir <- annotation_dir()
  genes <- annotation_write(c("GENE\tCHROM\tSTART\tEND", "G1\tchr1\t1000\t2000",
                              "GX\tX\t1000\t2000", "GM\tMT\t1000\t2000"),
                            file.path(dir, "genes.txt"))
  input <- annotation_write(c("SNP\tCHR\tPOS", "rs1\t1\t1500", "rs2\tchrX\t1500",
                              "rs3\tchrM\t1500", "rs4\tchr2\t1500"), file.path(dir, "study.txt"))
  output <- annotation_run(dir, annotation_settings(genes, "REGIONS_DEVIATION 0"), input)
  # the input's own spelling is written out
  expect_identical(annotation_read(output)[-1], c("rs1\t1\t1500\tG1", "rs2\tchrX\t1500\tGX",
                                                  "rs3\tchrM\t1500\tGM", "rs4\tchr2\t1500\tNA"))

  map <- annotation_write(c("ID\tCH\tBP", "rs1\tCHR1\t1500", "rs2\tchrx\t1500"),
                          file.path(dir, "map.txt"))
  writeLines(c("SNP", "rs1", "rs2"), input)
  settings <- c("MARKER SNP", paste("REGIONS_FILE", genes), "REGION_NAME GENE",
                "REGION_CHR CHROM", "REGION_START START", "REGION_END END", "REGIONS_DEVIATION 0",
                paste("MAP_FILE", map), "MAP_MARKER ID", "MAP_CHR CH", "MAP_POSITION BP")
  expect_identical(annotation_read(annotation_run(dir, settings, input))[-1],
                   c("rs1\tCHR1\t1500\tG1", "rs2\tchrx\t1500\tGX"))
})

test_that("a marker map supplies chromosome and position", {
  dir <- annotation_dir()
  regions <- annotation_regions(n = 200)
  markers <- annotation_markers(regions, n = 1500)
  genes <- annotation_write(annotation_table(regions), file.path(dir, "genes.txt"))
  # The map lists markers in upper case, some twice, some as NA; comma-separated.
  twice <- markers[1:50, ]
  twice$POS <- twice$POS + 77777
  map <- rbind(markers, twice)
  map_lines <- annotation_table(data.frame(ID = toupper(map$SNP), CH = map$CHR, BP = map$POS),
                                sep = ",")
  map_lines <- c(map_lines, "rs_na,na,5", "rs_na2,1,NA")
  map_file <- annotation_write(map_lines, file.path(dir, "map.csv.gz"))
  input <- annotation_write(c("SNP\tP", paste(c(markers$SNP, "rs_absent", "rs_na"),
                                              c(markers$P, "0.5", "0.5"), sep = "\t")),
                            file.path(dir, "ids.txt"))
  settings <- c("MARKER SNP", paste("REGIONS_FILE", genes), "REGION_NAME GENE",
                "REGION_CHR CHROM", "REGION_START START", "REGION_END END",
                paste("MAP_FILE", map_file), "MAP_MARKER ID", "MAP_CHR CH", "MAP_POSITION BP")
  lines <- annotation_read(annotation_run(dir, settings, input))
  expect_identical(lines[1], "SNP\tCH\tBP\tIN\t+/-100000\t+/-250000")
  fields <- annotation_fields(lines[-1])
  # One line per listing, in map order; unknown markers get NA everywhere.
  both <- rbind(markers[1:50, ], twice)
  expected_map <- rbind(both[c(rbind(1:50, 51:100)), ], markers[51:1500, ])
  expect_identical(nrow(fields), nrow(expected_map) + 2L)
  expect_identical(fields[seq_len(nrow(expected_map)), 1], expected_map$SNP)
  expect_identical(fields[seq_len(nrow(expected_map)), 3], as.character(expected_map$POS))
  expect_identical(annotation_sorted_bins(fields[seq_len(nrow(expected_map)), 4:6]),
                   annotation_brute(expected_map, regions, c(0, 100000, 250000)))
  expect_identical(lines[length(lines) - 1:0],
                   c("rs_absent\tNA\tNA\tNA\tNA\tNA", "rs_na\tNA\tNA\tNA\tNA\tNA"))

  # Append with a map: the input line for every listing, then the map's values.
  writeLines(c("SNP\tP", "Rs1\t0.1"), input)
  lines <- annotation_read(annotation_run(dir, c(settings, "REGIONS_APPEND ON",
                                                 "REGIONS_DEVIATION 0"), input))
  expect_identical(lines[1], "SNP\tP\tCH\tBP\tIN")
  fields <- annotation_fields(lines[-1])
  expect_identical(fields[, 1:4], cbind("Rs1", "0.1", c(markers$CHR[1], twice$CHR[1]),
                                        as.character(c(markers$POS[1], twice$POS[1]))))
  expect_identical(annotation_sorted_bins(fields[, 5, drop = FALSE]),
                   annotation_brute(rbind(markers[1, ], twice[1, ]), regions, 0))
})

test_that("annotate_gwas returns every output with its line count", {
  dir <- annotation_dir()
  genes <- annotation_write(c("GENE\tCHROM\tSTART\tEND", "G1\t1\t10\t20"),
                            file.path(dir, "genes.txt"))
  a <- annotation_write(c("SNP\tCHR\tPOS", "rs1\t1\t15", "rs3\t1\t18"), file.path(dir, "a.txt"))
  b <- annotation_write(c("SNP\tCHR\tPOS", "rs2\t1\t500000"), file.path(dir, "b.txt.gz"))
  script <- file.path(dir, "script.txt")
  writeLines(c(annotation_settings(genes), paste0("PREFIX ", file.path(dir, "out_")),
               paste("PROCESS", a), paste("PROCESS", b)), script)
  expect_invisible(result <- annotate_gwas(script, quiet = TRUE))
  expected <- data.frame(file = c(a, b), output = file.path(dir, c("out_a.txt", "out_b.txt.gz")),
                         lines_written = c(2, 1), stringsAsFactors = FALSE)
  expect_identical(result, expected)
  expect_identical(annotation_read(result$output[2])[2], "rs2\t1\t500000\tNA\tNA\tNA")
  # the console line holds the same count
  printed <- capture_messages(annotate_gwas(script))
  expect_true(any(grepl("a.txt: 2 lines written to", printed, fixed = TRUE)))
  unlink(result$output)
  skip_on_os("windows")
  expect_identical(annotate_gwas(script, workers = 2, quiet = TRUE), expected)
  expect_identical(annotation_read(result$output[1])[2], "rs1\t1\t15\tG1\tNA\tNA")
})

test_that("bad input gives the catalogue error with its line", {
  dir <- annotation_dir()
  header <- "GENE\tCHROM\tSTART\tEND"
  good_input <- c("SNP\tCHR\tPOS", "rs1\t1\t15", "rs2\t1\t30")
  cases <- list(
    list(genes = c(header, "G1\t1\t10\t20", "G2\t1\t30\t25"),
         error = "'START' column contains value (30) greater than value (25) in column 'END' on line 3."),
    list(genes = c(header, "G1\t1\t-10\t20"),
         error = "'START' column contains negative (-10) value on line 2."),
    list(genes = c(header, "G1\t1\t10\t20", "G1\t1\t10\t2x0"),
         error = "Error while parsing '2x0' value in 'END' column on line 3 to an integer."),
    list(genes = c(header, "G1\t1\t10\t99999999999"),
         error = "Error while parsing '99999999999' value in 'END' column on line 2 to an integer."),
    list(genes = c("GENE\tCHROM\tBEGIN\tEND", "G1\t1\t10\t20"),
         error = "Column 'START' is missing in the header of '"),
    list(genes = c(header, "G1\t1\t10\t20", "", "G2\t1\t30\t40"),
         error = "Line 3 is empty in '"),
    list(genes = c(header, "G1\t1\t10"), extra = "REGIONS_FILE_SEPARATOR TAB",
         error = "Line 2 in '.*genes.txt' file contains less columns \\(3\\) than expected \\(4\\).",
         regexp = TRUE),
    list(input = c("SNP\tCHR\tPOS", "rs1\t1\t15", "rs2\t1\t3o"),
         error = "Error while parsing '3o' value in 'POS' column on line 3 to an integer."),
    list(input = c("SNP\tCHR\tPOS", "rs1\t1\t15", "", "rs2\t1\t30"),
         error = "Line 3 is empty in 'study.txt' file."),
    list(input = c("SNP\tCHR\tPOS", "rs1\t1\t-15"),
         error = "'POS' column contains negative (-15) value on line 2."),
    list(input = c("SNP\tCHROM\tPOS", "rs1\t1\t15"),
         error = "Column 'CHR' is missing in the header of 'study.txt' file."),
    list(genes = NA, extra = "REGIONS_FILE_SEPARATOR TAB",
         error = "cannot read REGIONS_FILE '"),
    list(map = c("ID\tCH\tBP", "rs1\t1\t12a"),
         error = "Error while parsing '12a' value in 'BP' column on line 2 to an integer."),
    list(map = c("ID\tCH\tBP", "rs1\t1\t12", "", "rs2\t1\t13"),
         error = "Line 3 is empty in '"))
  for (case in cases) {
    genes <- file.path(dir, "genes.txt")
    unlink(genes)
    if (!identical(case$genes, NA)) {
      annotation_write(if (is.null(case$genes)) c(header, "G1\t1\t10\t20") else case$genes, genes)
    }
    input <- annotation_write(if (is.null(case$input)) good_input else case$input,
                              file.path(dir, "study.txt"))
    settings <- annotation_settings(genes, case$extra)
    if (!is.null(case$map)) {
      map <- annotation_write(case$map, file.path(dir, "map.txt"))
      settings <- c(settings, paste("MAP_FILE", map), "MAP_MARKER ID", "MAP_CHR CH",
                    "MAP_POSITION BP")
    }
    # the script check warns of the column the library then fails on
    expect_error(suppressWarnings(annotation_run(dir, settings, input)), case$error,
                 fixed = !isTRUE(case$regexp), class = "talvenor_error")
  }
})

test_that("a failing line leaves the earlier output as it was, and nothing else", {
  dir <- annotation_dir()
  genes <- annotation_write(c("GENE\tCHROM\tSTART\tEND", "G1\t1\t10\t20"),
                            file.path(dir, "genes.txt"))
  for (suffix in c(".txt", ".txt.gz")) {
    output <- file.path(dir, paste0("annotated_study", suffix))
    input <- annotation_write(c("SNP\tCHR\tPOS", "rs1\t1\t15"),
                              file.path(dir, paste0("study", suffix)))
    annotation_run(dir, annotation_settings(genes, "REGIONS_DEVIATION 0"), input)
    earlier <- annotation_read(output)
    input <- annotation_write(c("SNP\tCHR\tPOS", "rs1\t1\t15", "rs2\t1\t16", "rs3\t1\tx"),
                              file.path(dir, paste0("study", suffix)))
    expect_error(annotation_run(dir, annotation_settings(genes, "REGIONS_DEVIATION 0"), input),
                 "on line 4 to an integer.", fixed = TRUE)
    expect_identical(annotation_read(output), earlier)
    expect_identical(earlier, c("SNP\tCHR\tPOS\tIN", "rs1\t1\t15\tG1"))
    expect_false(any(grepl("tmp$", list.files(dir))))
  }
})

test_that("an output that would overwrite an input is refused", {
  dir <- annotation_dir()
  genes <- annotation_write(c("GENE\tCHROM\tSTART\tEND", "G1\t1\t10\t20"),
                            file.path(dir, "genes.txt"))
  content <- c("SNP\tCHR\tPOS", "rs1\t1\t15")
  input <- annotation_write(content, file.path(dir, "study.txt"))
  expect_error(annotation_run(dir, annotation_settings(genes), input, prefix = ""),
               "Error while opening '.*study.txt' output file.", class = "talvenor_error")
  expect_identical(readLines(input), content)
})

test_that("perform_annotation checks its argument", {
  expect_error(talvenor:::talvenor_call("perform_annotation", NULL),
               "The external Descriptor pointer argument is NULL.", fixed = TRUE)
  expect_error(talvenor:::talvenor_call("perform_annotation", "x"),
               "The external Descriptor pointer argument has an incorrect type.", fixed = TRUE)
})

test_that("output lines are counted in plain and gzip files, a last line without line feed included", {
  dir <- annotation_dir()
  cases <- list(list(text = "a\nb\n", lines = 2), list(text = "a\nb", lines = 2),
                list(text = "", lines = 0), list(text = "\n\n", lines = 2),
                list(text = strrep("x\n", 3e6), lines = 3e6))
  for (case in cases) {
    for (gz in c(FALSE, TRUE)) {
      path <- file.path(dir, if (gz) "lines.txt.gz" else "lines.txt")
      con <- if (gz) gzfile(path, "wb") else file(path, "wb")
      if (nzchar(case$text)) writeChar(case$text, con, eos = NULL)
      close(con)
      expect_identical(talvenor:::count_lines(path), case$lines,
                       label = paste(nchar(case$text), "bytes, gzip", gz))
    }
  }
  expect_identical(talvenor:::count_lines(file.path(dir, "absent.txt")), NA_real_)
})
