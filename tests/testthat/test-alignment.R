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
  expect_aligned_as_planted(out, study, counts)
  aligned <- study$status %in% matched_statuses & !(study$ea %in% c("R", "D", "I"))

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

test_that("a study derived from a real panel is aligned by the rule, digit for digit", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel_of_vcf(test_path("fixtures", "chr22_sites.vcf.gz"))
  expect_true(all(c("snp", "palindromic", "deletion", "insertion") %in% panel$kind))
  study <- alignment_study(panel)
  input <- write_alignment_study(study, file.path(dir, "study.txt"))
  output <- file.path(dir, "aligned.txt.gz")
  counts <- align_alleles(input, output, test_path("fixtures", "chr22_sites.vcf.gz"),
                          alignment_columns_of_study, threads = 2, quiet = TRUE)
  expect_aligned_as_planted(read_aligned(output), study, counts)
})

test_that("A/T and C/G SNPs follow the margin and the frequency field asked for", {
  dir <- withr::local_tempdir()
  vcf <- file.path(dir, "panel.vcf")
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\t100\trs1\tA\tT\t.\tPASS\tLDAF=0.5;AF=0.1;EUR_AF=0.9",
               "1\t200\trs2\tC\tG\t.\tPASS\tAF=0.7;EUR_AF=0.3"), vcf)
  input <- file.path(dir, "study.txt")
  writeLines(c("CHR\tBP\tEA\tNEA\tBETA\tEAF", "1\t100\tT\tA\t0.25\t0.15",
               "1\t200\tG\tC\t-0.5\t0.75"), input)
  columns <- c(chr = "CHR", pos = "BP", effect_allele = "EA", other_allele = "NEA",
               effect = "BETA", freq = "EAF")
  aligned <- function(...) {
    output <- file.path(dir, "out.txt")
    align_alleles(input, output, vcf, columns, quiet = TRUE, ...)
    read_aligned(output)[c("EA", "NEA", "BETA", "EAF", "align_status")]
  }
  status <- rep("palindromic_resolved", 2)
  # AF 0.1 and 0.7: the study's effect allele is ALT; EUR_AF: it is REF
  expect_identical(aligned(), data.frame(EA = c("T", "G"), NEA = c("A", "C"),
                                         BETA = c("0.25", "-0.5"), EAF = c("0.15", "0.75"),
                                         align_status = status))
  expect_identical(aligned(frequency_field = "EUR_AF"),
                   data.frame(EA = c("T", "G"), NEA = c("A", "C"), BETA = c("-0.25", "0.5"),
                              EAF = c("0.85", "0.25"), align_status = status))
  expect_identical(aligned(margin = 0.2)$align_status, c("palindromic_resolved", "ambiguous"))
  expect_match(readLines(file.path(dir, "out.txt.log"))[2],
               "2 alleles indexed, 2 with a frequency from INFO/AF", fixed = TRUE)
  # a field the panel does not have is said, not silently ambiguous
  expect_warning(out <- aligned(frequency_field = "EAS_AF"), "no INFO/EAS_AF frequency",
                 class = "talvenor_warning")
  expect_identical(out$align_status, c("ambiguous", "ambiguous"))
  lines <- readLines(vcf)
  writeLines(sub("PASS", "LowQual", lines), vcf)
  expect_warning(out <- aligned(), "has no record to align to", class = "talvenor_warning")
  expect_identical(out$align_status, c("not_found", "not_found"))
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
  expect_error(align_alleles(input, input, vcf, columns),
               "The output '.*study.txt' of '.*study.txt' would replace the input",
               class = "talvenor_error")
  expect_error(align_alleles(input, file.path(dir, ".", "panel.vcf"), vcf, columns),
               "would replace the input '.*panel.vcf'", class = "talvenor_error")
  # the log, named after the output, is an output too
  expect_error(align_alleles(input, sub("\\.log$", "", vcf), paste0(vcf, ".log"), columns),
               "would replace the input '.*panel.vcf.log'", class = "talvenor_error")
  expect_identical(readLines(input), before)
  expect_identical(readLines(vcf)[1], "##fileformat=VCFv4.2")
  # a ragged line names its line
  writeLines(c(before[1:3], sub("\t[^\t]*$", "", before[4])), file.path(dir, "ragged.txt"))
  expect_error(align_alleles(file.path(dir, "ragged.txt"), out, vcf, columns),
               "Line 4 in '.*ragged.txt' file contains less columns \\(9\\) than expected \\(10\\)",
               class = "talvenor_error")
})

test_that("the thread count changes no byte, and the first bad line is the one reported", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 9)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf.gz"))
  study <- alignment_study(panel)
  big <- study[rep(seq_len(nrow(study)), 30L), ]  # a few blocks of lines
  big$snp <- paste0("m", seq_len(nrow(big)))
  input <- write_alignment_study(big, file.path(dir, "big.txt"))
  threads <- c(1, 2, 4, 8)
  outputs <- file.path(dir, sprintf("threads%d.txt", threads))
  counts <- lapply(seq_along(threads), function(i) {
    align_alleles(input, outputs[i], vcf, alignment_columns_of_study, threads = threads[i],
                  quiet = TRUE)
  })
  for (i in 2:4) expect_identical(counts[[i]], counts[[1]])
  expect_identical(unname(tools::md5sum(outputs[-1])), rep(tools::md5sum(outputs[1])[[1]], 3))
  expect_identical(read_aligned(outputs[1])$align_status, big$status)

  # two ragged lines in later blocks: the first one is the failure, and the
  # output of the earlier run stays as it was, with no part file beside it
  lines <- readLines(input)
  lines[20001] <- sub("\t[^\t]*$", "", lines[20001])
  lines[9001] <- paste0(lines[9001], "\textra")
  writeLines(lines, file.path(dir, "bad.txt"))
  before <- tools::md5sum(outputs[1])[[1]]
  for (n in threads) {
    expect_error(align_alleles(file.path(dir, "bad.txt"), outputs[1], vcf,
                               alignment_columns_of_study, threads = n, quiet = TRUE),
                 "Line 9001 in '.*bad.txt' file contains more columns", class = "talvenor_error")
  }
  expect_identical(tools::md5sum(outputs[1])[[1]], before)
  expect_setequal(list.files(dir), c("panel.vcf.gz", "big.txt", "bad.txt", basename(outputs),
                                     paste0(basename(outputs), ".log")))
})

test_that("a gzip output shares the thread count with the alignment pass", {
  dir <- withr::local_tempdir()
  panel <- alignment_panel(seed = 9)
  vcf <- write_alignment_panel(panel, file.path(dir, "panel.vcf.gz"))
  study <- alignment_study(panel)
  big <- study[rep(seq_len(nrow(study)), 30L), ]
  big$snp <- paste0("m", seq_len(nrow(big)))
  input <- write_alignment_study(big, file.path(dir, "big.txt"))
  run <- function(output, threads) {
    function() align_alleles(input, output, vcf, alignment_columns_of_study, threads = threads,
                             quiet = TRUE)
  }
  for (threads in c(2, 4, 8)) {
    # the panel's reading has its own inflating thread in both runs
    expect_lte(threads_peak_of(run(file.path(dir, "out.txt.gz"), threads)),
               threads_peak_of(run(file.path(dir, "out.txt"), threads)),
               label = paste("gzip output at", threads, "threads"))
  }
  expect_identical(threads_read_lines(file.path(dir, "out.txt.gz")),
                   threads_read_lines(file.path(dir, "out.txt")))
})
