# write_script(): scripts from the headers common tools write, and result
# files in place of a script.

writer_file <- function(dir, name, header, row) {
  path <- file.path(dir, name)
  writeLines(c(header, row), path)
  path
}

test_that("the headers of common tools map to the column keywords, with notes where they must", {
  dir <- tempfile("writer")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  # header, expected keyword=column pairs, notes that must be there
  cases <- list(
    plink_linear = list("CHR SNP BP A1 TEST NMISS BETA SE L95 U95 STAT P",
      c(MARKER = "SNP", CHR = "CHR", POSITION = "BP", ALLELE1 = "A1", EFFECT = "BETA",
        STDERR = "SE", PVALUE = "P", N = "NMISS"), character()),
    plink_logistic = list("CHR SNP BP A1 TEST NMISS OR SE L95 U95 STAT P",
      c(MARKER = "SNP", PVALUE = "P"), "OR left unmapped: an odds ratio"),
    plink2_glm = list("#CHROM\tPOS\tID\tREF\tALT\tA1\tOMITTED\tA1_FREQ\tTEST\tOBS_CT\tBETA\tSE\tT_STAT\tP",
      c(CHR = "#CHROM", POSITION = "POS", MARKER = "ID", ALLELE1 = "A1", ALLELE2 = "OMITTED",
        FREQLABEL = "A1_FREQ", N = "OBS_CT"), character()),
    regenie = list("CHROM GENPOS ID ALLELE0 ALLELE1 A1FREQ INFO N TEST BETA SE CHISQ LOG10P EXTRA",
      c(CHR = "CHROM", POSITION = "GENPOS", ALLELE1 = "ALLELE1", ALLELE2 = "ALLELE0",
        FREQLABEL = "A1FREQ", IMP_QUALITY = "INFO", LOG10_PVALUE = "LOG10P"),
      "LOG10P read as -log10 p-values (LOG10_PVALUE)"),
    both_p = list("SNP\tP\tLOG10P\tBETA\tSE",
      c(PVALUE = "P"), "LOG10P left unmapped: the p-values are read from P"),
    saige = list("CHR\tPOS\tMarkerID\tAllele1\tAllele2\tAC_Allele2\tAF_Allele2\timputationInfo\tN\tBETA\tSE\tTstat\tvar\tp.value\tp.value.NA",
      c(MARKER = "MarkerID", ALLELE1 = "Allele2", ALLELE2 = "Allele1",
        FREQLABEL = "AF_Allele2", IMP_QUALITY = "imputationInfo", PVALUE = "p.value"),
      "PVALUE: chose p.value over p.value.NA"),
    bolt = list("SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM",
      c(POSITION = "BP", PVALUE = "P_BOLT_LMM", ALLELE2 = "ALLELE0"),
      c("PVALUE: chose P_BOLT_LMM over P_BOLT_LMM_INF", "GENPOS left unmapped",
        "F_MISS left unmapped")),
    fastgwa = list("CHR\tSNP\tPOS\tA1\tA2\tN\tAF1\tBETA\tSE\tP",
      c(ALLELE1 = "A1", ALLELE2 = "A2", FREQLABEL = "AF1"), character()),
    metal = list("MarkerName\tAllele1\tAllele2\tFreq1\tFreqSE\tEffect\tStdErr\tP-value\tDirection",
      c(MARKER = "MarkerName", ALLELE1 = "Allele1", ALLELE2 = "Allele2", EFFECT = "Effect",
        STDERR = "StdErr", PVALUE = "P-value", FREQLABEL = "Freq1"), character()),
    snptest = list("alternate_ids rsid chromosome position alleleA alleleB info all_maf frequentist_add_pvalue frequentist_add_beta_1 frequentist_add_se_1",
      c(MARKER = "rsid", ALLELE1 = "alleleB", ALLELE2 = "alleleA", PVALUE = "frequentist_add_pvalue"),
      "MARKER: chose rsid over alternate_ids"),
    gwas_ssf = list("chromosome\tbase_pair_location\teffect_allele\tother_allele\tbeta\tstandard_error\teffect_allele_frequency\tp_value\tvariant_id\trsid",
      c(CHR = "chromosome", POSITION = "base_pair_location", ALLELE1 = "effect_allele",
        STDERR = "standard_error", PVALUE = "p_value"), character()))
  for (tool in names(cases)) {
    case <- cases[[tool]]
    file <- writer_file(dir, paste0(tool, ".txt"), case[[1]], "x")
    script <- talvenor::write_script(file, file.path(dir, paste0(tool, "_script.txt")), quiet = TRUE)
    mapped <- attr(script, "mappings")[[file]]
    expect_identical(mapped$mapping[names(case[[2]])], case[[2]], label = tool)
    for (note in case[[3]]) expect_true(any(startsWith(mapped$notes, note)), label = note)
    # the written script is read back by the library the same way
    check <- check_script(script, "qc", quiet = TRUE)
    columns <- check$files[[1]]$columns
    expect_identical(columns$found[match(names(case[[2]]), columns$keyword)], unname(case[[2]]),
                     label = tool)
    expect_false(any(check$problems$severity == "error"), label = tool)
  }
  # a column no keyword means stays unmapped even when it is the only candidate
  file <- writer_file(dir, "or.txt", "SNP\tOR\tP", "rs1\t1.2\t0.5")
  mapped <- attr(talvenor::write_script(file, file.path(dir, "or_script.txt"), quiet = TRUE),
                 "mappings")[[file]]
  expect_true(is.na(mapped$mapping[["EFFECT"]]))
  expect_true("OR" %in% mapped$unmatched)
})

test_that("files with different headers get their own columns; result files replace a script", {
  dir <- tempfile("writer")
  dir.create(dir)
  old <- setwd(dir)
  on.exit({
    setwd(old)
    unlink(dir, recursive = TRUE)
  })
  set.seed(3)
  n <- 200
  p <- round(runif(n), 4)
  # effects that agree with the p-values, as a real tool writes them
  beta <- sample(c(-1, 1), n, TRUE) * 0.05 * qnorm(p / 2, lower.tail = FALSE)
  writeLines(c("SNP\tCHR\tBP\tA1\tA2\tBETA\tSE\tP",
               sprintf("rs%d\t1\t%d\tA\tG\t%.6f\t0.05\t%.4f", 1:n, 1:n, beta, p)), "plink.txt")
  writeLines(c("MarkerName,Allele1,Allele2,Effect,StdErr,P-value",
               sprintf("rs%d,a,g,%.6f,0.05,%.4f", 1:n, beta, p)), "metal.csv")
  script <- talvenor::write_script(c("plink.txt", "metal.csv"), "both.txt", prefix = "out_",
                                   quiet = TRUE)
  lines <- readLines(script)
  expect_identical(lines[2], "PREFIX out_")
  expect_identical(grep("^(SEPARATOR|MARKER|PVALUE|PROCESS)", lines, value = TRUE), c(
    "SEPARATOR TAB", "MARKER SNP", "PVALUE P", "PROCESS plink.txt",
    "SEPARATOR COMMA", "MARKER MarkerName", "PVALUE P-value", "PROCESS metal.csv"))
  # the position column of the first file does not leak into the second
  expect_true("POSITION POSITION" %in% lines[-seq_len(match("PROCESS plink.txt", lines))])

  result <- quality_check(files = c("plink.txt", "metal.csv"), plots = FALSE, combined = FALSE,
                          quiet = TRUE)
  expect_identical(result$file, c("plink.txt", "metal.csv"))
  expect_identical(result$markers, c(n, n))
  expect_true(file.exists("qc_plink.txt"))
  run <- main_in_process(c("format", "--quiet", "plink.txt", "metal.csv"))
  expect_identical(run$status, 0L)
  expect_true(all(file.exists(c("format_plink.txt", "format_metal.csv"))))
  run <- main_in_process(c("init", "--script", "init.txt", "--prefix", "x_", "metal.csv"))
  expect_identical(run$status, 0L)
  expect_true(any(grepl("MARKER=MarkerName", run$stderr, fixed = TRUE)))
  expect_identical(readLines("init.txt")[2], "PREFIX x_")
  expect_error(talvenor::write_script("absent.txt", quiet = TRUE),
               "^cannot read 'absent.txt': No such file or directory$", class = "talvenor_error")
  # a script never replaces the file it is written from, and a failed write
  # is an error with the system's reason
  before <- tools::md5sum("metal.csv")
  expect_error(talvenor::write_script("metal.csv", file.path(".", "metal.csv"), quiet = TRUE),
               "would replace the input 'metal.csv'", class = "talvenor_error")
  expect_identical(tools::md5sum("metal.csv"), before)
  if (file.exists("/dev/full")) {
    expect_error(talvenor::write_script("metal.csv", "/dev/full", quiet = TRUE),
                 "'/dev/full' file: No space left on device$", class = "talvenor_error")
  }
})
