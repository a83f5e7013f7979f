matched_statuses <- c("kept", "swapped", "flipped", "flipped_swapped", "palindromic_resolved")

test_that("every line of a study derived from a panel is aligned by the rule", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel()
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf.gz"))
  study <- alignment_study(panel)
  input <- write_alignment_study(study, file.path(dir, "study.txt"))
  output <- file.path(dir, "aligned.txt")

  expect_message(counts <- align_alleles(input, output, vcf, alignment_columns_of_study),
                 "lines read")
  out <- read_aligned(output)
  expect_identical(out$SNP, study$snp)  # every line, in input order
  expect_identical(out$align_status, study$status)
  expect_identical(counts[study$status], c(table(study$status))[study$status])
  expect_setequal(names(counts), c(matched_statuses, "ambiguous", "not_found",
                                   "allele_mismatch"))

  coded <- study$ea %in% c("R", "D", "I")
  aligned <- study$status %in% matched_statuses & !coded
  expect_identical(toupper(out$EA[aligned]), study$alt[aligned])
  expect_identical(toupper(out$NEA[aligned]), study$ref[aligned])
  exchanged <- study$exchange
  as_read <- !(study$status %in% matched_statuses)
  expect_identical(out$EA[as_read], study$ea[as_read])
  expect_identical(out$NEA[as_read], study$oa[as_read])
  expect_identical(out$EA[coded], ifelse(exchanged, study$oa, study$ea)[coded])

  # effects: negated on their text where the alleles were exchanged, else as read
  expect_identical(out$BETA, ifelse(exchanged, negated_text(study$beta), study$beta))
  expect_identical(out$Z, ifelse(exchanged, negated_text(study$z), study$z))
  # odds ratios: R's own 1/x, to the last bit
  inverted <- exchanged & study$or != "NA"
  expect_identical(as.numeric(out$OR[inverted]), 1 / as.numeric(study$or[inverted]))
  expect_identical(out$OR[!inverted], study$or[!inverted])
  # frequencies: 1 - f in decimal, as many decimals as f has
  complemented <- exchanged & study$freq != "NA"
  expect_equal(as.numeric(out$EAF[complemented]), 1 - as.numeric(study$freq[complemented]),
               tolerance = 1e-14)
  expect_true(all(nchar(out$EAF[complemented]) <= pmax(nchar(study$freq[complemented]), 8L)))
  expect_identical(out$EAF[!complemented], study$freq[!complemented])
  expect_identical(out$N, study$n)
  expect_identical(out$CHR, study$chrom)
  expect_identical(out$BP, as.character(study$pos))

  log <- readLines(paste0(output, ".log"))
  expect_true(sprintf("swapped: %d", sum(study$status == "swapped")) %in% log)
  expect_true(sprintf("Lines read: %d", nrow(study)) %in% log)

  # aligned once, aligned for good: a second run changes nothing, and the
  # status column is rewritten, not added again
  again <- file.path(dir, "again.txt")
  align_alleles(output, again, vcf, alignment_columns_of_study, quiet = TRUE)
  twice <- read_aligned(again)
  expect_identical(names(twice), names(out))
  expect_identical(twice[names(out) != "align_status"], out[names(out) != "align_status"])
  expect_true(all(twice$align_status[aligned] %in% c("kept", "palindromic_resolved")))
})

test_that("lines of the statuses asked for are dropped, gzip in and out", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 3)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf"))
  study <- alignment_study(panel)
  input <- write_alignment_study(study, file.path(dir, "study.txt.gz"))
  output <- file.path(dir, "aligned.txt.gz")
  drop <- c("ambiguous", "not_found", "allele_mismatch")
  counts <- align_alleles(input, output, vcf, alignment_columns_of_study, drop = drop,
                          quiet = TRUE)
  expect_identical(readBin(output, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  out <- read_aligned(output)
  expect_identical(out$SNP, study$snp[!(study$status %in% drop)])
  expect_identical(sum(counts), nrow(study))
  expect_identical(unname(counts["not_found"]), sum(study$status == "not_found"))
})

test_that("the console summary gives the counts per status", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 5)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf.gz"))
  input <- write_alignment_study(alignment_study(panel), file.path(dir, "study.txt"))
  expect_snapshot(
    align_alleles(input, file.path(dir, "a.txt"), vcf, alignment_columns_of_study),
    transform = function(x) gsub(dir, "DIR", x, fixed = TRUE))
})

test_that("the shell command aligns as the function does", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 5)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf.gz"))
  input <- write_alignment_study(alignment_study(panel), file.path(dir, "study.txt"))
  align_alleles(input, file.path(dir, "a.txt"), vcf, alignment_columns_of_study, quiet = TRUE)
  status <- talvenor_main(c("align", "--input", input, "--output", file.path(dir, "b.txt"),
                            "--vcf", vcf, "--chr", "CHR", "--pos", "BP", "--effect-allele",
                            "EA", "--other-allele", "NEA", "--effect", "BETA", "--odds-ratio",
                            "OR", "--freq", "EAF", "--signed", "Z", "--drop", "not_found",
                            "--quiet"))
  expect_identical(status, 0L)
  b <- read_aligned(file.path(dir, "b.txt"))
  a <- read_aligned(file.path(dir, "a.txt"))
  expect_identical(b, a[a$align_status != "not_found", ], ignore_attr = TRUE)
})

test_that("bad settings and bad files are errors that name the cause", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 7)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf"))
  input <- write_alignment_study(alignment_study(panel), file.path(dir, "study.txt"))
  out <- file.path(dir, "out.txt")
  columns <- alignment_columns_of_study
  expect_error(align_alleles(input, out, vcf, columns[-1]), "'chr'", class = "talvenor_error")
  expect_error(align_alleles(input, out, vcf, c(columns, beta = "X")), "no role 'beta'",
               class = "talvenor_error")
  expect_error(align_alleles(input, out, vcf, columns, drop = "lost"), "'drop'",
               class = "talvenor_error")
  expect_error(align_alleles(input, out, vcf, columns, margin = 0.5), "'margin'",
               class = "talvenor_error")
  expect_error(align_alleles(input, out, vcf, replace(columns, "freq", "BETA")),
               "Column 'BETA' is declared twice", class = "talvenor_error")
  expect_error(align_alleles(input, out, vcf, replace(columns, "freq", "AF1")),
               "Column 'AF1' is missing in the header", class = "talvenor_error")
  # the message is the cause with the system's reason; the layers stay in trace
  error <- tryCatch(align_alleles(input, out, file.path(dir, "none.vcf"), columns),
                    talvenor_error = identity)
  expect_match(conditionMessage(error), "^Error while opening '.*none.vcf' file: No such file or directory$")
  expect_match(library_text(error), "Error while indexing '.*none.vcf' VCF file")
  expect_error(align_alleles(input, out, dir, columns), class = "talvenor_error")
  # outputs are never written over the files the run reads
  before <- readLines(input)
  expect_error(align_alleles(input, input, vcf, columns), class = "talvenor_error")
  expect_error(align_alleles(input, vcf, vcf, columns), class = "talvenor_error")
  expect_identical(readLines(input), before)
  expect_identical(readLines(vcf)[1], "##fileformat=VCFv4.2")
  # a ragged line names its line
  writeLines(c(before[1:3], sub("\t[^\t]*$", "", before[4])), file.path(dir, "ragged.txt"))
  expect_error(align_alleles(file.path(dir, "ragged.txt"), out, vcf, columns),
               "Line 4 in '.*ragged.txt' file contains less columns \\(9\\) than expected \\(10\\)",
               class = "talvenor_error")
})
