# The quality check against a reference panel: markers matched by
# chromosome, position and alleles, frequencies compared with the panel's.

reference_vcf <- function(path, records) {
  lines <- c("##fileformat=VCFv4.2",
             "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Allele frequency\">",
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
             sprintf("%s\t%s\t.\t%s\t%s\t.\tPASS\tAF=%s", records$chr, records$pos, records$ref,
                     records$alt, records$af))
  con <- gzfile(path, "wb")
  on.exit(close(con))
  writeLines(lines, con)
  invisible(path)
}

# One marker per case: the study's line, the panel's record at its place
# (none for m7 and m11), the status the matcher gives and the panel's
# frequency of the study's effect allele.
reference_cases <- function() {
  study <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    MARKER CHR  POSITION ALLELE1 ALLELE2 FREQLABEL
    m1     1    100      T       C       0.30
    m2     1    200      A       G       0.80
    m3     1    300      A       C       0.42
    m4     1    400      A       C       0.70
    m5     1    500      A       T       0.10
    m6     1    600      C       G       0.45
    m7     1    700      A       G       0.50
    m8     1    800      A       G       0.50
    m9     chr2 100      G       A       0.10
    m10    2    200      T       C       NA
    m11    2    NA       T       C       0.20
    m12    2    400      T       C       0.10
    m13    2    500      AT      A       0.06
    m14    2    600      G       A       0.25")
  panel <- read.table(header = TRUE, stringsAsFactors = FALSE, colClasses = "character", text = "
    chr pos ref alt af
    1   100 C   T   0.31
    1   200 A   G   0.22
    1   300 G   T   0.40
    1   400 T   G   0.35
    1   500 A   T   0.12
    1   600 C   G   0.50
    1   800 A   C   0.50
    2   100 G   A   0.50
    2   200 C   T   0.30
    2   400 C   T   0.30
    2   500 A   AT  0.05
    2   600 A   C,G 0.1,0.2")
  # the panel's frequency of the study's effect allele where both are known
  expected <- data.frame(
    marker = c("m1", "m2", "m3", "m4", "m5", "m9", "m12", "m13", "m14"),
    study = c(0.30, 0.80, 0.42, 0.70, 0.10, 0.10, 0.10, 0.06, 0.25),
    panel = c(0.31, 0.78, 0.40, 0.65, 0.12, 0.50, 0.30, 0.05, 0.20))
  list(study = study, panel = panel, expected = expected)
}

# The value of `expr` and the texts of the talvenor warnings it raised.
talvenor_warnings <- function(expr) {
  warned <- character()
  value <- withCallingHandlers(expr, talvenor_warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warned)
}

write_reference_fixture <- function(dir) {
  cases <- reference_cases()
  study <- cases$study
  study$EFFECT <- 0.01
  study$STDERR <- 0.02
  study$PVALUE <- 0.6
  study$N <- 1000
  qc_write_table(study, file.path(dir, "study.txt"))
  reference_vcf(file.path(dir, "panel.vcf.gz"), cases$panel)
  writeLines(c("MARKER MARKER", "ALLELE ALLELE1 ALLELE2", "PVALUE PVALUE", "FREQLABEL FREQLABEL",
               paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file.path(dir, "study.txt"), "S1")),
             file.path(dir, "script.txt"))
  cases
}

test_that("every marker is matched to the panel and its frequency compared with the panel's", {
  dir <- withr::local_tempdir()
  cases <- write_reference_fixture(dir)
  expect_message(
    result <- suppressWarnings(quality_check(file.path(dir, "script.txt"),
                                             reference = file.path(dir, "panel.vcf.gz"))),
    "11 in the panel, allele mismatches 1, strand flips 3, palindromic 2")
  e <- cases$expected
  expect_equal(as.list(result[c("ref_matched", "ref_allele_mismatches", "ref_strand_flips",
                                "ref_palindromic", "ref_af_outliers")]),
               list(ref_matched = 11, ref_allele_mismatches = 1, ref_strand_flips = 3,
                    ref_palindromic = 2, ref_af_outliers = 1))
  expect_equal(result$ref_af_correlation, cor(e$study, e$panel), tolerance = 1e-12)

  lines <- readLines(file.path(dir, "qc_S1.txt"))
  section <- lines[(grep("^[0-9]+\\) Reference panel:$", lines) + 1):length(lines)]
  count <- function(label) as.numeric(sub(".*= ", "", grep(label, section, value = TRUE)[1]))
  expect_equal(c(count("Markers checked"), count("as in the panel"), count("panel's REF"),
                 count("not resolved"), count("Not in the panel"), count("Markers compared"),
                 count("more than 0.2")),
               c(13, 5, 2, 1, 1, 9, 1))

  html <- paste(readLines(file.path(dir, "qc_S1.html"), warn = FALSE), collapse = "\n")
  expect_match(html, "id = \"reference_panel\"", fixed = TRUE)
  expect_match(html, "<img src = \"[^\"]*qc_S1_reference_af.png\"")
  expect_match(html, "<th>Frequency correlation with the panel</th>", fixed = TRUE)
  expect_true(file.exists(file.path(dir, "qc_S1_reference_af.png")))
})

test_that("the list of failed markers gives the panel's findings with the other reasons", {
  dir <- withr::local_tempdir()
  write_reference_fixture(dir)
  study <- read.delim(file.path(dir, "study.txt"), colClasses = "character")
  study$PVALUE[study$MARKER == "m9"] <- "1.5"
  qc_write_table(study, file.path(dir, "study.txt"))
  result <- suppressWarnings(quality_check(file.path(dir, "script.txt"),
                                           reference = file.path(dir, "panel.vcf.gz"),
                                           plots = FALSE, combined = FALSE, quiet = TRUE,
                                           lists = TRUE))
  con <- gzfile(result$failed_markers)
  on.exit(close(con))
  expect_identical(readLines(con), c(
    "LINE\tMARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tREASON",
    "3\tm3\t1\t300\tA\tC\ton the other strand than the panel",
    "4\tm4\t1\t400\tA\tC\ton the other strand than the panel",
    "5\tm5\t1\t500\tA\tT\ton the other strand than the panel",
    "8\tm8\t1\t800\tA\tG\talleles match no panel record",
    "9\tm9\tchr2\t100\tG\tA\timplausible p-value; frequency more than 0.2 from the panel's"))
})

test_that("the script's REFERENCE sets the panel, checked before any work", {
  dir <- withr::local_tempdir()
  write_reference_fixture(dir)
  script <- file.path(dir, "script.txt")
  with_panel <- file.path(dir, "with_panel.txt")
  lines <- readLines(script)
  writeLines(c(paste("REFERENCE", file.path(dir, "panel.vcf.gz")), lines), with_panel)
  from_script <- suppressWarnings(quality_check(with_panel, plots = FALSE, quiet = TRUE))
  expect_equal(from_script$ref_matched, 11)
  # no panel: no such columns
  plain <- suppressWarnings(quality_check(script, plots = FALSE, combined = FALSE, quiet = TRUE))
  expect_false(any(startsWith(names(plain), "ref_")))

  unlink(file.path(dir, c("qc_S1.txt", "qc_S1.html")))
  writeLines(c(paste("REFERENCE", file.path(dir, "absent.vcf.gz")), lines), with_panel)
  expect_error(quality_check(with_panel, quiet = TRUE),
               "cannot read REFERENCE '.*absent.vcf.gz': No such file", class = "talvenor_error")
  expect_error(quality_check(script, reference = file.path(dir, "absent.vcf.gz"), quiet = TRUE),
               "cannot read reference", class = "talvenor_error")
  expect_false(file.exists(file.path(dir, "qc_S1.txt")))
  # not a VCF: said before any work, for the argument and the command alike
  writeLines("not a panel", file.path(dir, "bad.vcf"))
  expect_error(quality_check(script, reference = file.path(dir, "bad.vcf"), quiet = TRUE),
               "cannot read reference '.*bad.vcf': not a VCF file", class = "talvenor_error")
  writeLines(c(paste("REFERENCE", file.path(dir, "bad.vcf")), lines), with_panel)
  expect_error(quality_check(with_panel, quiet = TRUE),
               "cannot read REFERENCE '.*bad.vcf': not a VCF file", class = "talvenor_error")
  # a VCF whose records do not parse: the library's first record is the cause
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\tone\t.\tA\tC\t.\tPASS\tAF=0.1"), file.path(dir, "broken.vcf"))
  expect_error(suppressWarnings(quality_check(script, reference = file.path(dir, "broken.vcf"),
                                              quiet = TRUE)),
               "'one' on line 3", class = "talvenor_error")

  check <- check_script(with_panel, "format", quiet = TRUE)
  expect_true(any(grepl("REFERENCE is not used by format_gwas()", check$problems$text,
                        fixed = TRUE)))
  written <- talvenor::write_script(file.path(dir, "study.txt"), file.path(dir, "written.txt"),
                          reference = file.path(dir, "panel.vcf.gz"), quiet = TRUE)
  expect_true(paste("REFERENCE", file.path(dir, "panel.vcf.gz")) %in% readLines(written))
})

test_that("findings against the panel are warned once each, and quiet and suppressWarnings behave", {
  dir <- withr::local_tempdir()
  write_reference_fixture(dir)
  panel <- file.path(dir, "panel.vcf.gz")
  run <- talvenor_warnings(quality_check(file.path(dir, "script.txt"), reference = panel,
                                         plots = FALSE, quiet = TRUE))
  warned <- run$warnings
  for (text in c("1 marker with alleles that match no panel record",
                 "3 markers on the other strand than the panel",
                 "1 marker with a frequency more than 0.2 from the panel's")) {
    expect_equal(sum(grepl(text, warned, fixed = TRUE)), 1, label = text)
  }
  expect_silent(suppressWarnings(quality_check(file.path(dir, "script.txt"), reference = panel,
                                               plots = FALSE, quiet = TRUE)))

  # without allele columns the panel cannot be used, and the run says so
  study <- read.delim(file.path(dir, "study.txt"))
  qc_write_table(study[c("MARKER", "CHR", "POSITION", "PVALUE")], file.path(dir, "study.txt"))
  run <- talvenor_warnings(quality_check(file.path(dir, "script.txt"), reference = panel,
                                         plots = FALSE, quiet = TRUE))
  expect_equal(sum(grepl("reference panel was not used", run$warnings)), 1)
  result <- run$value
  expect_true(is.na(result$ref_matched))
})

test_that("the panel's figures are the same for every thread count", {
  dir <- withr::local_tempdir()
  set.seed(3)
  n <- 60000
  pos <- sort(sample.int(5e7, n))
  bases <- c("A", "C", "G", "T")
  ref <- sample(bases, n, TRUE)
  alt <- bases[(match(ref, bases) + sample(1:3, n, TRUE) - 1) %% 4 + 1]
  af <- round(runif(n), 4)
  swap <- runif(n) < 0.3
  study <- data.frame(MARKER = sprintf("v%d", seq_len(n)), CHR = 1, POSITION = pos,
                      ALLELE1 = ifelse(swap, ref, alt), ALLELE2 = ifelse(swap, alt, ref),
                      PVALUE = 0.5, FREQLABEL = round(pmin(1, pmax(0, ifelse(swap, 1 - af, af) +
                                                          rnorm(n, 0, 0.05))), 4))
  # findings for the list, spread over every block: the other strand, an
  # allele the panel lacks, a frequency turned round
  complement <- c(A = "T", C = "G", G = "C", T = "A")
  flip <- runif(n) < 0.02
  study$ALLELE1[flip] <- complement[study$ALLELE1[flip]]
  study$ALLELE2[flip] <- complement[study$ALLELE2[flip]]
  odd <- runif(n) < 0.01
  study$ALLELE1[odd] <- "ACGT"
  turned <- runif(n) < 0.02
  study$FREQLABEL[turned] <- 1 - study$FREQLABEL[turned]
  qc_write_table(study, file.path(dir, "study.txt"))
  reference_vcf(file.path(dir, "panel.vcf.gz"),
                data.frame(chr = 1, pos = pos, ref = ref, alt = alt, af = af)[kept <- runif(n) < 0.9, ])
  writeLines(c("MARKER MARKER", "ALLELE ALLELE1 ALLELE2", "PVALUE PVALUE", "FREQLABEL FREQLABEL",
               paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file.path(dir, "study.txt"))),
             file.path(dir, "script.txt"))
  listed <- file.path(dir, "qc_study_failed_markers.txt.gz")
  run <- function(threads) {
    descriptor <- read_script(file.path(dir, "script.txt"))[[1]]
    descriptor <- talvenor:::with_reference(descriptor, file.path(dir, "panel.vcf.gz"))
    descriptor <- talvenor:::with_failure_list(descriptor)
    on.exit(release_descriptor(descriptor))
    talvenor:::use_threads(threads)
    on.exit(talvenor:::use_threads(1L), add = TRUE)
    panel <- talvenor:::talvenor_call("perform_quality_check",
                                      talvenor:::descriptor_pointer(descriptor),
                                      qc_resource_path())[[8]]
    list(panel = panel, listed = readBin(listed, "raw", file.size(listed)))
  }
  one <- run(1L)
  expect_gt(one$panel$figures[["ref_matched"]], 0.85 * n)
  expect_equal(sum(one$panel$density), one$panel$figures[["ref_af_pairs"]])
  failed <- read.delim(listed, colClasses = "character")
  # each line's findings stay with that line, whichever block it is in
  expect_identical(failed$MARKER[grepl("alleles match no panel record", failed$REASON)],
                   study$MARKER[odd & kept])
  for (text in c("on the other strand than the panel", "frequency more than 0.2 from the panel's"))
    expect_gt(sum(grepl(text, failed$REASON, fixed = TRUE)), 100, label = text)
  for (threads in c(3L, 4L)) expect_identical(run(threads), one)
})
