library(talvenor)

position_panel <- c(
  "1 100 rs1 G A",
  "1 200 rs2 T C",
  "1 300 rs3 A T",
  "1 400 rs4 AT <DEL>",
  "1 500 rs5 ATT A",
  "1 600 rs6 A ATT",
  "1 700 rs7 AT A",
  "1 800 rs8 A ATG",
  "1 900 rs9 AT A",
  "1 900 rs9b C T")

test_that("by position: matching, recoding and warnings of each kind", {
  cases <- data.frame(stringsAsFactors = FALSE, rbind(
    # input row, output row, log lines ("|" separated; line number added)
    c("m1 1 100 a g", "1:100:SNP 1 100 a g", "m1 changed to 1:100:SNP."),
    c("m2 1 200 A G", "m2 1 200 A G", "(WARNING) Strand of m2 at 1:200 doesn't match strand in VCF."),
    c("m3 1 300 A T", "1:300:SNP 1 300 A T", "m3 changed to 1:300:SNP."),
    c("m4 1 400 AT -", "1:400:INDEL 1 400 R D",
      "Alleles AT/- of m4 at 1:400 changed to R/D.|m4 changed to 1:400:INDEL."),
    c("m5 1 400 - AT", "1:400:INDEL 1 400 D R",
      "Alleles -/AT of m5 at 1:400 changed to D/R.|m5 changed to 1:400:INDEL."),
    c("m6 1 500 ATT A", "1:500:INDEL 1 500 R D",
      "Alleles ATT/A of m6 at 1:500 changed to R/D.|m6 changed to 1:500:INDEL."),
    c("m7 1 600 ATT A", "1:600:INDEL 1 600 I R",
      "Alleles ATT/A of m7 at 1:600 changed to I/R.|m7 changed to 1:600:INDEL."),
    c("m8 1 700 D R", "1:700:INDEL 1 700 D R", "m8 changed to 1:700:INDEL."),
    c("m9 1 800 I R", "1:800:INDEL 1 800 I R", "m9 changed to 1:800:INDEL."),
    c("m10 1 700 I R", "m10 1 700 I R", "(WARNING) Alleles I/R of m10 at 1:700 don't match alleles in VCF."),
    c("m11 1 100 AT GC", "m11 1 100 AT GC",
      "(WARNING) Alleles AT/GC of m11 at 1:100 don't match any variation type."),
    c("m12 1 100 N A", "m12 1 100 N A",
      "(WARNING) Alleles N/A of m12 at 1:100 don't match any variation type."),
    c("m13 1 900 C T", "1:900:SNP 1 900 C T", "m13 changed to 1:900:SNP."),
    c("m14 1 12345abc A G", "m14 1 12345abc A G", "(WARNING) Position 1:12345abc of m14 is not in VCF."),
    c("m15 1 abc A G", "m15 1 abc A G", "(WARNING) Position abc of m15 can't be parsed to integer."),
    c("m16 2 100 A G", "m16 2 100 A G", "(WARNING) Chromosome of m16 at 2:100 is not in VCF."),
    c("m17 1 100 A AT", "m17 1 100 A AT", "(WARNING) Type of m17 at 1:100 doesn't match type in VCF."),
    c("m18 1 100 A C", "m18 1 100 A C", "(WARNING) Alleles A/C of m18 at 1:100 don't match alleles in VCF."),
    c("1:100:SNP 1 100 G A", "1:100:SNP 1 100 G A", "")))
  names(cases) <- c("row", "output", "log")
  expected_log <- unlist(Map(function(texts, line) {
    if (texts == "") character() else sprintf("Line %d: %s", line, strsplit(texts, "|", fixed = TRUE)[[1]])
  }, cases$log, seq_len(nrow(cases)) + 1L), use.names = FALSE)

  result <- harm_by_position(cases$row, position_panel)
  expect_equal(result$output, harm_tabbed(cases$output))
  expect_equal(result$log, expected_log)
  expect_equal(unname(result$counts), c(1L, 1L, 1L, 2L, 1L, 2L, 1L, 0L, 4L, 9L))
  expect_match(result$printed[1], "input.txt: 19 lines written to .*out.txt, 22 log lines in .*out.txt.log$")
  expect_equal(result$printed[-1], c(
    "WARNINGS:", " Chromosome name is not in VCF: 1", " Position is not in VCF: 1",
    " Variation type mismatch in input file and VCF: 1",
    " Alleles mismatch in input file and VCF: 2", " Strand mismatch in input file and VCF: 1",
    " Unrecognized alleles in input file: 2", " Position is not numeric in input file: 1",
    "CHANGES:", " Strand flipped: 0", " Alleles changed: 4", " ID changed: 9"))
})

test_that("by position: flip complements opposite-strand SNPs, drop keeps harmonized lines", {
  rows <- c("m1 1 200 A G", "m2 1 300 A T", "m3 2 5 A G", "m4 1 100 A C")
  result <- harm_by_position(rows, position_panel, flip = TRUE, drop = TRUE)
  expect_equal(result$output, harm_tabbed("1:200:SNP 1 200 T C", "1:300:SNP 1 300 A T"))
  expect_equal(result$log, c(
    "Line 2: Strand of m1 at 1:200 flipped.", "Line 2: m1 changed to 1:200:SNP.",
    "Line 3: m2 changed to 1:300:SNP.",
    "Line 4: (WARNING) Chromosome of m3 at 2:5 is not in VCF.",
    "Line 5: (WARNING) Alleles A/C of m4 at 1:100 don't match alleles in VCF."))
  expect_equal(result$counts[["Strand flipped"]], 1L)
  expect_equal(result$counts[["Chromosome name is not in VCF"]], 1L)
  expect_equal(result$counts[["Alleles mismatch in input file and VCF"]], 1L)
})

test_that("by position: an exact SNP record wins over an earlier opposite-strand one", {
  panel <- c("1 100 rsA A G", "1 100 rsB T C")
  for (flip in c(FALSE, TRUE)) {
    result <- harm_by_position("m1 1 100 T C", panel, flip = flip)
    expect_equal(result$output, harm_tabbed("1:100:SNP 1 100 T C"))
    expect_equal(result$counts[["Strand flipped"]], 0L)
  }
})

test_that("by position: trimmed fields are written trimmed, others as read", {
  dir <- harm_dir()
  input <- harm_write_lines(file.path(dir, "in.txt"), c(
    "ID\tCHR\tPOS\tA1\tA2\tNOTE", " m1 \t 1 \t 100\t a \tg \t x ", "m2\t 3 \t 7\t A \tG\t y "))
  vcf <- harm_write_vcf(file.path(dir, "p.vcf"), position_panel)
  output <- file.path(dir, "out.txt")
  harmonize_gwas_by_position(input, output, vcf, "ID", "CHR", "POS", c("A1", "A2"), quiet = TRUE)
  expect_equal(readLines(output)[-1], c("1:100:SNP\t1\t 100\ta\tg\t x ", "m2\t3\t 7\t A \tG\t y "))
  expect_equal(readLines(paste0(output, ".log")), c(
    "Line 2:  m1  changed to 1:100:SNP.",
    "Line 3: (WARNING) Chromosome of m2 at 3: 7 is not in VCF."))
})

identifier_panel <- c(
  "1 12 rs12 C T PASS VT=SNP",
  "1 12345 rs100 A G PASS VT=SNP",
  "1 500 rs500 AT A PASS VT=INDEL",
  "1 510 rs510 A AT PASS VT=INDEL",
  "1 600 rs123 AT A PASS VT=INDEL",
  "1 610 rs123 A AG PASS VT=INDEL",
  "1 700 merged_del_7 A ACG PASS VT=INDEL")

test_that("by identifier: identifier, merged-deletion and position paths", {
  cases <- data.frame(stringsAsFactors = FALSE, rbind(
    c("1:12345 1 A G", "1:12345:SNP 1 A G", "1:12345 changed to 1:12345:SNP."),
    c("1:12345:SNP 1 A G", "1:12345:SNP 1 A G", ""),
    c("1:500:D 1 AT A", "1:500:INDEL 1 R D",
      "Alleles AT/A of 1:500:D changed to R/D.|1:500:D changed to 1:500:INDEL."),
    c("1:500:D 1 A AT", "1:500:INDEL 1 D R",
      "Alleles A/AT of 1:500:D changed to D/R.|1:500:D changed to 1:500:INDEL."),
    c("1:510:I 1 A AT", "1:510:INDEL 1 R I",
      "Alleles A/AT of 1:510:I changed to R/I.|1:510:I changed to 1:510:INDEL."),
    c("1:500 1 AT A", "1:500:INDEL 1 AT A", "1:500 changed to 1:500:INDEL."),
    c("rs123 1 A G", "rs123 1 A G", "(WARNING) Type of rs123 doesn't match type in the map."),
    c("1:600 1 A G", "1:600 1 A G", "(WARNING): Type of 1:600 doesn't match type in the map."),
    c("rs123 1 AT AT", "rs123 1 AT AT",
      "(WARNING) Alleles of rs123 don't match the specified variation type."),
    c("rs100 1 A A", "1:12345:SNP 1 A A", "rs100 changed to 1:12345:SNP."),
    c("merged_del_7 1 - ACG", "1:700:INDEL 1 D R",
      "Alleles -/ACG of merged_del_7 changed to D/R.|merged_del_7 changed to 1:700:INDEL."),
    c("merged_del_7 1 - NA", "merged_del_7 1 - NA",
      "(WARNING) Alleles of merged_del_7 don't match the specified variation type."),
    c("abc 1 A G", "abc 1 A G",
      "(WARNING) abc identifier doesn't follow CHR:POS, CHR:POS:TYPE, or rsID formats."),
    c("1:x 1 A G", "1:x 1 A G", "(WARNING) Position of 1:x can't be parsed to integer."),
    c("1:12x 1 C T", "1:12:SNP 1 C T", "1:12x changed to 1:12:SNP."),
    c("rs12 2 C T", "rs12 2 C T", "(WARNING) Chromosome 2 of rs12 is not in the map."),
    c("rs999 1 C T", "rs999 1 C T", "(WARNING) rs999 is not in the map."),
    c("1:999 1 C T", "1:999 1 C T", "(WARNING) 1:999 is not in the map."),
    c("RS123 1 A AG", "1:600:INDEL 1 A AG", "RS123 changed to 1:600:INDEL.")))
  names(cases) <- c("row", "output", "log")
  expected_log <- unlist(Map(function(texts, line) {
    if (texts == "") return(character())
    texts <- strsplit(texts, "|", fixed = TRUE)[[1]]
    # the one message with "(WARNING)" after the line number
    ifelse(startsWith(texts, "(WARNING):"),
           sprintf("Line %d (WARNING):%s", line, substring(texts, 11)),
           sprintf("Line %d: %s", line, texts))
  }, cases$log, seq_len(nrow(cases)) + 1L), use.names = FALSE)

  result <- harm_by_identifier(cases$row, identifier_panel)
  expect_equal(result$output, harm_tabbed(cases$output))
  expect_equal(result$log, expected_log)
  # the summary counts the log's lines by kind, as the position summary does
  expect_match(result$printed[1], "input.txt: 19 lines written to .*out.txt, 22 log lines in .*out.txt.log$")
  expect_equal(result$printed[-1], c(
    "WARNINGS:", " Chromosome name is not in VCF: 1", " Marker is not in VCF: 2",
    " Variation type mismatch in input file and VCF: 2", " Alleles mismatch in input file and VCF: 0",
    " Unrecognized alleles in input file: 2",
    " Identifier format is not recognized in input file: 1",
    " Position is not numeric in input file: 1", "CHANGES:", " Alleles changed: 4", " ID changed: 9"))
  expect_equal(result$counts, c(1L, 2L, 2L, 0L, 2L, 1L, 1L, 4L, 9L), ignore_attr = TRUE)
  # a run without events leaves an empty log
  quiet_run <- harm_by_identifier("1:12345:SNP 1 A G", identifier_panel)
  expect_identical(quiet_run$log, character())
  expect_identical(unname(quiet_run$counts), rep(0L, 9))
  expect_match(quiet_run$printed[1], ": 1 line written to .*, 0 log lines in ")

  dropped <- harm_by_identifier(cases$row, identifier_panel, drop = TRUE)
  kept <- !grepl("WARNING", cases$log)
  expect_equal(dropped$output, harm_tabbed(cases$output[kept]))
  expect_equal(dropped$log, expected_log)
})

test_that("by identifier: the VCF-allele form recodes untyped indels by the map's alleles", {
  panel <- c(identifier_panel, "1 900 rs900 AT A PASS VT=INDEL", "1 900 rs901 A AC PASS VT=INDEL")
  rows <- c("1:500 1 AT A", "1:510 1 AT A", "1:600 1 AT AGG", "rs510 1 AT A", "1:12345 1 A GT",
            "1:900 1 A AC")
  result <- harm_by_identifier(rows, panel, vcf_alleles = TRUE)
  expect_equal(result$output, harm_tabbed(
    "1:500:INDEL 1 R D", "1:510:INDEL 1 I R", "1:600 1 AT AGG", "1:510:INDEL 1 I R",
    "1:12345 1 A GT", "1:900:INDEL 1 R I"))
  expect_equal(result$log, c(
    "Line 2: Alleles AT/A of 1:500 changed to R/D.", "Line 2: 1:500 changed to 1:500:INDEL.",
    "Line 3: Alleles AT/A of 1:510 changed to I/R.", "Line 3: 1:510 changed to 1:510:INDEL.",
    "Line 4: (WARNING) Alleles of 1:600 don't match alleles in the map.",
    "Line 5: Alleles AT/A of rs510 changed to I/R.", "Line 5: rs510 changed to 1:510:INDEL.",
    "Line 6: (WARNING) Type of 1:12345 doesn't match type in the map.",
    "Line 7: Alleles A/AC of 1:900 changed to R/I.", "Line 7: 1:900 changed to 1:900:INDEL."))
  expect_equal(result$counts[c("Alleles mismatch in input file and VCF",
                               "Variation type mismatch in input file and VCF", "Alleles changed",
                               "ID changed")],
               c(1L, 1L, 4L, 4L), ignore_attr = TRUE)
  plain <- harm_by_identifier(rows, panel)
  expect_equal(plain$output[1:2], harm_tabbed("1:500:INDEL 1 AT A", "1:510:INDEL 1 AT A"))
})

test_that("by identifier: fields are trimmed only once the chromosome is known", {
  dir <- harm_dir()
  input <- harm_write_lines(file.path(dir, "in.txt"), c(
    "ID\tCHR\tA1\tA2\tP", " rs12 \t 1 \t c \t T\t 0.5 ", " rs12 \t 2 \t c \tT\t 0.1 "))
  vcf <- harm_write_vcf(file.path(dir, "p.vcf"), identifier_panel)
  output <- file.path(dir, "out.txt")
  harmonize_gwas(input, output, vcf, "CHR", "ID", c("A1", "A2"), quiet = TRUE)
  expect_equal(readLines(output)[-1], c("1:12:SNP\t1\tc\tT\t 0.5 ", " rs12 \t2\t c \tT\t 0.1 "))
})

test_that("VCF records are filtered and typed as each reader requires", {
  panel <- c(
    "1 100 rsq A G q10", "1 110 rsp A G pass",
    "1 120 rsl acgt A", "1 130 rsm A A,G", "1 140 rsins A <ins>",
    "1 150 rsvt AT A PASS AC=3;VT=SNP", "1 160 rsvt2 A G PASS VT",
    "1 170 rseq AT GC", "chr1 180 rsc A G")
  by_id <- harm_by_identifier(c("rsq 1 A G", "rsp 1 A G", "rsl 1 D R", "rsm 1 A G", "rsins 1 R I",
                           "rsvt 1 A G", "rsvt2 1 A G", "rsc CHR1 A G"), panel)
  expect_equal(by_id$log, c(
    "Line 2: (WARNING) rsq is not in the map.",
    "Line 3: rsp changed to 1:110:SNP.",
    "Line 4: (WARNING) rsl is not in the map.",
    "Line 5: (WARNING) rsm is not in the map.",
    "Line 6: rsins changed to 1:140:INDEL.",
    "Line 7: rsvt changed to 1:150:SNP.",
    "Line 8: (WARNING) Type of rsvt2 doesn't match type in the map.",
    "Line 9: rsc changed to CHR1:180:SNP."))
  by_pos <- harm_by_position(c("a 1 100 A G", "b 1 110 A G", "c 1 140 R I", "d 1 170 A G",
                          "e 1 150 AT A", "f CHR1 180 A G"), panel)
  expect_equal(by_pos$log, c(
    "Line 2: (WARNING) Position 1:100 of a is not in VCF.",
    "Line 3: b changed to 1:110:SNP.",
    "Line 4: (WARNING) Position 1:140 of c is not in VCF.",
    "Line 5: (WARNING) Position 1:170 of d is not in VCF.",
    "Line 6: Alleles AT/A of e at 1:150 changed to R/D.",
    "Line 6: e changed to 1:150:INDEL.",
    "Line 7: f changed to CHR1:180:SNP."))
})

test_that("chr1/1, chrX/X and chrM/MT meet in both harmonizations, and the run says so", {
  panel <- c("1 100 rs1 G A", "X 200 rs2 T C", "MT 300 rs3 A G")
  by_pos <- harm_by_position(c("m1 chr1 100 G A", "m2 chrX 200 T C", "m3 chrM 300 A G",
                               "m4 chr2 5 A G", "m5 chr1 100 G A"), panel)
  # identifiers keep the input's spelling: the file stays consistent with itself
  expect_equal(by_pos$output, harm_tabbed("chr1:100:SNP chr1 100 G A", "chrX:200:SNP chrX 200 T C",
                                          "chrM:300:SNP chrM 300 A G", "m4 chr2 5 A G",
                                          "chr1:100:SNP chr1 100 G A"))
  expect_equal(by_pos$counts[["Chromosome name is not in VCF"]], 1L)
  expect_equal(tail(by_pos$printed, 1),
               "Chromosome names translated to the VCF's spelling: chr1 as 1, chrX as X, chrM as MT (4 lines).")

  by_id <- harm_by_identifier(c("rs1 chr1 G A", "rs2 chrx T C", "rs3 M A G", "rs4 chr9 A G"), panel)
  expect_equal(by_id$log, c("Line 2: rs1 changed to chr1:100:SNP.", "Line 3: rs2 changed to chrx:200:SNP.",
                            "Line 4: rs3 changed to M:300:SNP.",
                            "Line 5: (WARNING) Chromosome chr9 of rs4 is not in the map."))
  expect_equal(tail(by_id$printed, 1),
               "Chromosome names translated to the VCF's spelling: chr1 as 1, chrx as X, M as MT (3 lines).")

  # the other way round, and a panel holding both spellings is matched as written
  reverse <- harm_by_position(c("m1 1 100 G A", "m2 X 200 T C"),
                              c("chr1 100 rs1 G A", "chrX 200 rs2 T C", "X 200 rs3 A G"))
  expect_equal(reverse$output, harm_tabbed("1:100:SNP 1 100 G A", "m2 X 200 T C"))
  expect_equal(tail(reverse$printed, 1),
               "Chromosome names translated to the VCF's spelling: 1 as chr1 (1 line).")
})

test_that("VCF headers: accepted forms and each catalogue error", {
  dir <- harm_dir()
  record <- "1\t100\trs1\tG\tA\t.\tPASS\t."
  cases <- list(
    list(c("##FILEFORMAT=VCFv4.1", harm_vcf_header[2], record), NA, NA),
    list(c("##fileformat =VCFv4.1", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1",
           paste0(record, "\tGT\t0|1")), NA, NA),
    list(c("#fileformat=VCFv4.1", harm_vcf_header[2], record),
         "The mandatory VCF file format information line is incorrect.", NA),
    list(c("", harm_vcf_header[2], record),
         "The mandatory VCF file format information line is empty.", NA),
    list(c(harm_vcf_header[1], "1\t5\trs\tA\tG\t.\tPASS\t."),
         "The mandatory VCF header line was not found.", NA),
    list(c(harm_vcf_header[1], "#CHROM\tPOS\tID\tALT", record),
         "Column 'REF' is missing on position 4.", "The VCF file column 'REF' is missing on position 4."),
    list(c(harm_vcf_header[1], "#", record),
         "The header/meta-information on line 2 is incorrect.",
         "The VCF header/meta-information on line 2 is incorrect."),
    list(c(harm_vcf_header[1], "", harm_vcf_header[2]), "VCF file line 2 is empty.", NA),
    list(c(harm_vcf_header, record, ""), "VCF file line 4 is empty.", NA),
    list(c(harm_vcf_header, "1\t100\trs1\tG\tA\t.\tPASS"),
         "Line 3 in '%s' file contains less columns (7) than expected (8).", NA),
    list(c(harm_vcf_header, paste0(record, "\textra")),
         "Line 3 in '%s' file contains more columns (9) than expected (8).", NA),
    list(c(harm_vcf_header, record, "1\t12a\trs2\tG\tA\t.\tPASS\t."),
         "The chromosomal position '12a' on line 4 in file '%s' could not be parsed to unsigned integer.", NA),
    list(c(harm_vcf_header, "1\t\trs2\tG\tA\t.\tPASS\t."),
         "The chromosomal position '' on line 3 in file '%s' could not be parsed to unsigned integer.", NA))
  input_id <- harm_write_lines(file.path(dir, "id.txt"), c("ID\tCHR\tA1\tA2", "rs1\t1\tG\tA"))
  input_pos <- harm_write_lines(file.path(dir, "pos.txt"), c("ID\tCHR\tPOS\tA1\tA2", "m\t1\t100\tG\tA"))
  for (case in cases) {
    vcf <- harm_write_lines(file.path(dir, "p.vcf"), case[[1]])
    expected <- case[[2]]
    expected2 <- if (is.na(case[[3]])) expected else case[[3]]
    if (!is.na(expected)) {
      expected <- sub("%s", vcf, expected, fixed = TRUE)
      expected2 <- sub("%s", vcf, expected2, fixed = TRUE)
    }
    text_id <- harm_error_text(harmonize_gwas(input_id, file.path(dir, "o1.txt"), vcf, "CHR", "ID",
                                         c("A1", "A2"), quiet = TRUE))
    text_pos <- harm_error_text(capture.output(harmonize_gwas_by_position(
      input_pos, file.path(dir, "o2.txt"), vcf, "ID", "CHR", "POS", c("A1", "A2"), quiet = TRUE)))
    if (is.na(expected)) {
      expect_identical(text_id, NA_character_)
      expect_identical(text_pos, NA_character_)
      expect_equal(readLines(file.path(dir, "o1.txt"))[2], "1:100:SNP\t1\tG\tA")
      expect_equal(readLines(file.path(dir, "o2.txt"))[2], "1:100:SNP\t1\t100\tG\tA")
    } else {
      expect_true(startsWith(text_id, paste0("\n", expected, "\n")), info = text_id)
      expect_true(startsWith(text_pos, paste0("\n", expected2, "\n")), info = text_pos)
      expect_match(text_id, "Error while indexing map.", fixed = TRUE)
      expect_match(text_pos, "Error while indexing VCF file.", fixed = TRUE)
    }
  }
})

test_that("a panel of header lines only gives an empty index, not an error", {
  by_pos <- harm_by_position("m1 1 100 A G", character())
  expect_equal(by_pos$output, harm_tabbed("m1 1 100 A G"))
  expect_equal(by_pos$log, "Line 2: (WARNING) Chromosome of m1 at 1:100 is not in VCF.")
  by_id <- harm_by_identifier("rs1 1 A G", character())
  expect_equal(by_id$log, "Line 2: (WARNING) Chromosome 1 of rs1 is not in the map.")
})

test_that("the whole error text names every layer", {
  dir <- harm_dir()
  vcf <- harm_write_lines(file.path(dir, "p.vcf"), c("#fileformat=VCFv4.1", harm_vcf_header[2]))
  input <- harm_write_lines(file.path(dir, "pos.txt"), c("ID\tCHR\tPOS\tA1\tA2", "m\t1\t100\tG\tA"))
  text <- harm_error_text(capture.output(harmonize_gwas_by_position(
    input, file.path(dir, "o.txt"), vcf, "ID", "CHR", "POS", c("A1", "A2"))))
  text <- gsub("Source line  : [0-9]+", "Source line  : N", text)
  expect_equal(text, paste0(
    "\nThe mandatory VCF file format information line is incorrect.\n",
    "Class name   : Harmonizer2\nMethod name  : process_vcf_file_header()\nSource line  : N\n",
    "Error while reading '", vcf, "' file.\n",
    "Class name   : Harmonizer2\nMethod name  : process_vcf_file_header()\nSource line  : N\n",
    "Error while indexing VCF file.\n",
    "Class name   : Harmonizer2\nMethod name  : index_vcf( const char* )\nSource line  : N\n"))
})

test_that("gzip panels, inputs and outputs; a truncated gzip panel fails cleanly", {
  dir <- harm_dir()
  vcf <- harm_write_vcf(file.path(dir, "p.vcf.gz"), position_panel, gzip = TRUE)
  input <- harm_write_lines(file.path(dir, "in.txt.gz"),
                          c("ID\tCHR\tPOS\tA1\tA2", "m1\t1\t100\tA\tG", "m2\t1\t400\tAT\t-"),
                          gzip = TRUE)
  output <- file.path(dir, "out.txt.gz")
  counts <- harmonize_gwas_by_position(input, output, vcf, "ID", "CHR", "POS", c("A1", "A2"),
                                       gzip = TRUE, quiet = TRUE)
  expect_equal(readLines(output), c("ID\tCHR\tPOS\tA1\tA2", "1:100:SNP\t1\t100\tA\tG",
                                    "1:400:INDEL\t1\t400\tR\tD"))
  expect_length(readLines(file.path(dir, "out.txt.log.gz")), 3)
  expect_equal(counts[["ID changed"]], 2L)

  id_input <- harm_write_lines(file.path(dir, "id.txt"), c("ID\tCHR\tA1\tA2", "rs5\t1\tATT\tA"))
  files <- harmonize_gwas(id_input, file.path(dir, "id_out.gz"), vcf, "CHR", "ID", c("A1", "A2"),
                          gzip = TRUE, quiet = TRUE)
  expect_equal(files, file.path(dir, c("id_out.gz", "id_out.log.gz")), ignore_attr = TRUE)
  expect_equal(readLines(files[["output"]])[2], "1:500:INDEL\t1\tATT\tA")
  expect_equal(readLines(files[["log"]]), "Line 2: rs5 changed to 1:500:INDEL.")

  lines <- c(harm_vcf_header, sprintf("1\t%d\trs%d\tA\tG\t.\tPASS\t.", 1:20000, 1:20000))
  full <- harm_write_vcf(file.path(dir, "full.vcf.gz"), character(), header = lines, gzip = TRUE)
  bytes <- readBin(full, "raw", file.size(full))
  truncated <- file.path(dir, "truncated.vcf.gz")
  writeBin(bytes[seq_len(length(bytes) %/% 2)], truncated)
  text <- harm_error_text(capture.output(harmonize_gwas_by_position(
    input, file.path(dir, "t.txt"), truncated, "ID", "CHR", "POS", c("A1", "A2"))))
  expect_match(text, sprintf("Error while reading '%s' file.", truncated), fixed = TRUE)
  expect_match(text, "Error while indexing VCF file.", fixed = TRUE)
  text <- harm_error_text(harmonize_gwas(id_input, file.path(dir, "t2.txt"), truncated, "CHR", "ID",
                                    c("A1", "A2")))
  expect_match(text, "Error while indexing map.", fixed = TRUE)
})

test_that("a compressed output is named with .gz and its log after it", {
  dir <- harm_dir()
  vcf <- harm_write_vcf(file.path(dir, "p.vcf"), position_panel)
  input <- harm_write_lines(file.path(dir, "in.txt"), c("ID\tCHR\tPOS\tA1\tA2", "m1\t1\t100\tA\tG"))
  cases <- list(list(given = "a.txt", gzip = TRUE, files = c("a.txt.gz", "a.txt.log.gz")),
                list(given = "b.gz", gzip = TRUE, files = c("b.gz", "b.log.gz")),
                list(given = "c.txt", gzip = FALSE, files = c("c.txt", "c.txt.log")))
  for (case in cases) {
    for (by_position in c(FALSE, TRUE)) {
      out <- file.path(dir, case$given)
      if (by_position) {
        harmonize_gwas_by_position(input, out, vcf, "ID", "CHR", "POS", c("A1", "A2"),
                                   gzip = case$gzip, quiet = TRUE)
      } else {
        files <- harmonize_gwas(input, out, vcf, "CHR", "ID", c("A1", "A2"), gzip = case$gzip,
                                quiet = TRUE)
        expect_equal(files, file.path(dir, case$files), ignore_attr = TRUE)
      }
      made <- setdiff(list.files(dir), c("p.vcf", "in.txt"))
      expect_setequal(made, case$files)
      compressed <- vapply(file.path(dir, case$files), function(f)
        identical(readBin(f, "raw", 2), as.raw(c(0x1f, 0x8b))), NA)
      expect_identical(unname(compressed), rep(case$gzip, 2))
      unlink(file.path(dir, made))
    }
  }
})

test_that("bad result files and output paths give their catalogue errors", {
  dir <- harm_dir()
  vcf <- harm_write_vcf(file.path(dir, "p.vcf"), position_panel)
  run_pos <- function(lines, output = file.path(dir, "o.txt")) {
    input <- harm_write_lines(file.path(dir, "in.txt"), lines)
    harm_error_text(capture.output(harmonize_gwas_by_position(input, output, vcf, "ID", "CHR", "POS",
                                                         c("A1", "A2"))))
  }
  run_id <- function(lines, output = file.path(dir, "o.txt")) {
    input <- harm_write_lines(file.path(dir, "in.txt"), lines)
    harm_error_text(harmonize_gwas(input, output, vcf, "CHR", "ID", c("A1", "A2")))
  }
  input <- file.path(dir, "in.txt")
  header <- "ID\tCHR\tPOS\tA1\tA2"
  expect_match(run_pos(c("ID\tCHR\tA1\tA2", "m\t1\tA\tG")),
               sprintf("^\nColumn 'POS' is missing in the header of '%s' file.\n", input))
  expect_match(run_id(c("ID\tCHR\tPOS\tA1", "m\t1\t5\tA")),
               sprintf("^\nColumn 'A2' is missing in the header of '%s' file.\n", input))
  expect_match(run_pos(c(header, "m\t1\t100\tG\tA", "")),
               sprintf("^\nLine 3 in '%s' file is empty.\n", input))
  expect_match(run_id(c(header, "")), sprintf("^\nLine 2 in '%s' file is empty.\n", input))
  expect_match(run_pos(c(header, "m\t1\t100\tG")),
               sprintf("^\nLine 2 in '%s' file contains less columns \\(4\\) than expected \\(5\\).\n", input))
  expect_match(run_id(c(header, "m\t1\t100\tG\tA\tB")),
               sprintf("^\nLine 2 in '%s' file contains more columns \\(6\\) than expected \\(5\\).\n", input))
  # a missing output folder or input stops the run before the panel is read
  no_folder <- sprintf("cannot write output '%s': folder '%s': No such file or directory",
                       file.path(dir, "no", "o.txt"), file.path(dir, "no"))
  expect_identical(run_pos(c(header, "m\t1\t100\tG\tA"), output = file.path(dir, "no", "o.txt")),
                   no_folder)
  expect_identical(run_id(c(header, "m\t1\t100\tG\tA"), output = file.path(dir, "no", "o.txt")),
                   no_folder)
  # An output or a log naming the input or the panel: refused, every file intact.
  lines <- c(header, "m\t1\t100\tG\tA")
  panel <- readLines(vcf)
  logged <- file.path(dir, "in.log")
  clashes <- list(
    list(by_position = TRUE, input = input, output = input),
    list(by_position = FALSE, input = input, output = file.path(dir, ".", "in.txt")),
    list(by_position = TRUE, input = input, output = vcf),
    list(by_position = FALSE, input = logged, output = file.path(dir, "in"), refused = logged))
  for (clash in clashes) {
    harm_write_lines(clash$input, lines)
    text <- harm_error_text(if (clash$by_position) {
      capture.output(harmonize_gwas_by_position(clash$input, clash$output, vcf, "ID", "CHR", "POS",
                                                c("A1", "A2")))
    } else {
      harmonize_gwas(clash$input, clash$output, vcf, "CHR", "ID", c("A1", "A2"))
    })
    refused <- if (is.null(clash$refused)) clash$output else clash$refused
    expect_match(text, sprintf("Error while opening '%s' file.", refused), fixed = TRUE)
    expect_identical(readLines(clash$input), lines, info = clash$output)
    expect_identical(readLines(vcf), panel, info = clash$output)
  }
  text <- harm_error_text(harmonize_gwas(file.path(dir, "missing.txt"), file.path(dir, "o.txt"), vcf,
                                    "CHR", "ID", c("A1", "A2")))
  expect_identical(text, sprintf("cannot read input '%s': No such file or directory",
                                 file.path(dir, "missing.txt")))
  text <- harm_error_text(harmonize_gwas(input, file.path(dir, "o.txt"), dir, "CHR", "ID", c("A1", "A2")))
  expect_identical(text, sprintf("cannot read input '%s': Is a directory", dir))
  expect_s3_class(tryCatch(harmonize_gwas(input, file.path(dir, "o.txt"), dir, "CHR", "ID",
                                          c("A1", "A2")), error = identity), "talvenor_error")
})

test_that("argument checks run in the documented order", {
  good <- list("in", "out", "map", "CHR", "ID", c("A1", "A2"), "\t", FALSE, FALSE, FALSE)
  call_id <- function(args) harm_error_text(do.call(.Call, c(list("perform_harmonization"), args,
                                                          PACKAGE = "talvenor")))
  with_arg <- function(i, value) {
    args <- good
    if (is.null(value)) args[i] <- list(NULL) else args[[i]] <- value
    args
  }
  cases <- list(
    list(1, NULL, "The input file name is NULL."), list(1, 1, "The input file name is not a string."),
    list(1, character(), "The input file name is empty."),
    list(1, c("a", "b"), "The input file name has multiple values."),
    list(1, " \t", "The input file name is blank."),
    list(2, NULL, "The output file name is NULL."), list(2, "", "The output file name is blank."),
    list(3, NULL, "The map file name is NULL."), list(3, 2L, "The map file name is not a string."),
    list(3, "  ", "The map file name is blank."),
    list(4, character(), "The chromosome column name is empty."),
    list(4, "", "The chromosome column name is blank."),
    list(5, c("x", "y"), "The SNP ID column name has multiple values."),
    list(6, NULL, "The allele column names argument is NULL."),
    list(6, 1:2, "The allele column names must be a character vector."),
    list(6, "A1", "The allele column names must be a character vector of length 2."),
    list(6, c(" ", "A2"), "The reference allele column name is blank."),
    list(6, c("A1", ""), "The non-reference allele column name is blank."),
    list(7, NULL, "The field separator character is NULL."),
    list(7, 9, "The field separator is not a character."),
    list(7, character(), "The field separator character is empty."),
    list(7, c(",", ";"), "The field separator character has multiple values."),
    list(7, "\t\t", "The field separator must be a single character."),
    list(8, "yes", "The 'vcf_alleles' argument is not logical."),
    list(9, NULL, "The 'drop' argument is NULL."),
    list(9, logical(), "The 'drop' argument is empty."),
    list(10, c(TRUE, FALSE), "The 'gzip' argument has multiple values."))
  for (case in cases) {
    expect_identical(call_id(with_arg(case[[1]], case[[2]])), paste0("\n", case[[3]]))
  }
  # drop is checked before vcf_alleles
  args <- good
  args[[8]] <- "x"
  args[[9]] <- "y"
  expect_identical(call_id(args), "\nThe 'drop' argument is not logical.")

  good2 <- list("in", "out", "vcf", "ID", "CHR", "POS", c("A1", "A2"), FALSE, "\t", FALSE, FALSE)
  call_pos <- function(args) harm_error_text(do.call(.Call, c(list("perform_harmonization_by_pos"),
                                                           args, PACKAGE = "talvenor")))
  with_arg2 <- function(i, value) {
    args <- good2
    if (is.null(value)) args[i] <- list(NULL) else args[[i]] <- value
    args
  }
  cases2 <- list(
    list(2, " ", "The output file name is blank."), list(3, NULL, "The VCF file name is NULL."),
    list(3, "", "The VCF file name is blank."), list(4, "", "The SNP ID column name is blank."),
    list(5, 5, "The chromosome column name is not a string."),
    list(6, NULL, "The chromosomal position column name is NULL."),
    list(6, " ", "The chromosomal position column name is blank."),
    list(7, c("", "A2"), "The first allele column name is blank."),
    list(7, c("A1", " "), "The second allele column name is blank."),
    list(8, NULL, "The 'flip' argument is NULL."), list(8, 1, "The 'flip' argument is not logical."),
    list(9, "ab", "The field separator must be a single character."),
    list(10, NA_character_, "The 'drop' argument is not logical."),
    list(11, logical(), "The 'gzip' argument is empty."))
  for (case in cases2) {
    expect_identical(call_pos(with_arg2(case[[1]], case[[2]])), paste0("\n", case[[3]]))
  }
  # flip is checked before the separator
  args <- good2
  args[8] <- list(NULL)
  args[[9]] <- ""
  expect_identical(call_pos(args), "\nThe 'flip' argument is NULL.")
})

test_that("a generated panel gives exactly the expected lines, log and counts", {
  case <- harm_generated_case()
  dir <- harm_dir()
  vcf <- harm_write_lines(file.path(dir, "panel.vcf.gz"), case$vcf, gzip = TRUE)
  input <- harm_write_lines(file.path(dir, "input.txt"), case$input)
  for (flip in c(FALSE, TRUE)) {
    expected <- if (flip) case$with_flip else case$without_flip
    for (drop in c(FALSE, TRUE)) {
      output <- file.path(dir, "out.txt")
      counts <- harmonize_gwas_by_position(input, output, vcf, "ID", "CHR", "POS", c("A1", "A2"),
                                           flip = flip, drop = drop, quiet = TRUE)
      lines <- readLines(output)
      expect_equal(lines[1], case$input[1])
      wanted <- if (drop) expected$output[expected$kept] else expected$output
      expect_identical(lines[-1], wanted)
      expect_identical(readLines(paste0(output, ".log")), expected$log)
      expect_identical(counts, expected$counts)
    }
  }
})

test_that("the generated panel looked up by identifier gives the expected lines and log", {
  case <- harm_generated_case(per_chromosome = 3000, seed = 7)
  records <- case$records
  dir <- harm_dir()
  vcf <- harm_write_lines(file.path(dir, "panel.vcf"), case$vcf)
  # every record once, under its rsID, with its own alleles (SNPs maybe swapped)
  set.seed(3)
  records <- records[sample.int(nrow(records)), ]
  n <- nrow(records)
  kept <- records$filter == "PASS" & !grepl(",", records$alt)
  snp <- nchar(records$ref) == 1 & nchar(records$alt) == 1
  symbolic <- records$alt == "<DEL>"
  pair <- !snp & !symbolic & nchar(records$ref) != nchar(records$alt)
  swap <- snp & runif(n) < 0.5
  a1 <- ifelse(swap, records$alt, records$ref)
  a2 <- ifelse(swap, records$ref, records$alt)
  chr <- ifelse(runif(n) < 0.3, tolower(records$chr), records$chr)
  line <- seq_len(n) + 1L
  input <- harm_write_lines(file.path(dir, "input.txt"),
                          c("ID\tCHR\tA1\tA2", paste(records$id, chr, a1, a2, sep = "\t")))
  new_id <- paste0(chr, ":", records$pos, ":", ifelse(snp, "SNP", "INDEL"))
  matched <- kept & (snp | pair)
  deletion <- nchar(records$ref) > nchar(records$alt)
  for (vcf_alleles in c(FALSE, TRUE)) {
    output <- file.path(dir, "out.txt")
    harmonize_gwas(input, output, vcf, "CHR", "ID", c("A1", "A2"), vcf_alleles = vcf_alleles,
                   quiet = TRUE)
    recoded <- vcf_alleles & matched & pair
    new_a1 <- ifelse(recoded, "R", a1)
    new_a2 <- ifelse(recoded, ifelse(deletion, "D", "I"), a2)
    first <- rep(NA_character_, n)
    first[!kept] <- sprintf("Line %d: (WARNING) %s is not in the map.", line, records$id)[!kept]
    wrong_type <- kept & !matched
    first[wrong_type] <- sprintf(
      "Line %d: (WARNING) Alleles of %s don't match the specified variation type.", line,
      records$id)[wrong_type]
    first[recoded] <- sprintf("Line %d: Alleles %s/%s of %s changed to %s/%s.", line, a1, a2,
                              records$id, new_a1, new_a2)[recoded]
    second <- ifelse(matched, sprintf("Line %d: %s changed to %s.", line, records$id, new_id), NA)
    log <- as.vector(rbind(first, second))
    expect_identical(readLines(paste0(output, ".log")), log[!is.na(log)])
    expect_identical(readLines(output)[-1],
                     paste(ifelse(matched, new_id, records$id), chr,
                           ifelse(matched, new_a1, a1), ifelse(matched, new_a2, a2), sep = "\t"))
  }
})

test_that("the entry points return NULL; their counted forms the lines written", {
  dir <- harm_dir()
  input <- harm_write_lines(file.path(dir, "input.txt"),
                            c("ID\tCHR\tPOS\tA1\tA2", "m1\t1\t200\tT\tC", "m2\t1\t300\tA\tT"))
  vcf <- harm_write_vcf(file.path(dir, "panel.vcf"), position_panel)
  output <- file.path(dir, "out.txt")
  by_id <- list(input, output, vcf, "CHR", "ID", c("A1", "A2"), "\t", FALSE, FALSE, FALSE)
  by_pos <- list(input, output, vcf, "ID", "CHR", "POS", c("A1", "A2"), FALSE, "\t", FALSE, FALSE)
  call <- function(entry, args) {
    utils::capture.output(result <- do.call(.Call, c(list(entry), args, PACKAGE = "talvenor")))
    result
  }
  expect_null(call("perform_harmonization", by_id))
  expect_null(call("perform_harmonization_by_pos", by_pos))
  # two data lines and a log line each
  expect_identical(call("perform_harmonization_counted", by_id), c(2, 2))
  expect_identical(call("perform_harmonization_by_pos_counted", by_pos), c(2, 2))

  genes <- file.path(dir, "genes.txt")
  writeLines(c("GENE\tCHROM\tSTART\tEND", "G1\t1\t100\t250"), genes)
  script <- file.path(dir, "script.txt")
  writeLines(c("MARKER ID", "CHR CHR", "POSITION POS", paste("REGIONS_FILE", genes),
               "REGION_NAME GENE", "REGION_CHR CHROM", "REGION_START START", "REGION_END END",
               paste0("PREFIX ", file.path(dir, "annotated_")), paste("PROCESS", input)), script)
  d <- talvenor:::read_script(script)[[1]]
  on.exit(talvenor:::release_descriptor(d))
  expect_null(talvenor:::talvenor_call("perform_annotation", talvenor:::descriptor_pointer(d)))
  expect_identical(talvenor:::talvenor_call("perform_annotation_counted",
                                            talvenor:::descriptor_pointer(d)), 2)
})
