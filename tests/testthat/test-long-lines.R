library(talvenor)

# A line longer than the 16 MiB line buffer comes from the reader in pieces;
# where lines are records, a piece must not pass for a record of its own
# (it would be written out as a marker with an empty name, or matched).
test_that("a record longer than the line buffer fails every record reader", {
  dir <- tempfile("long")
  dir.create(dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  buffer <- 16777216L
  table <- function(path, header, good, long_head, long_tail) {
    head <- paste(long_head, collapse = "\t")
    long <- paste0(head, strrep("7", buffer - nchar(head)), "\t", paste(long_tail, collapse = "\t"))
    writeLines(c(paste(header, collapse = "\t"), paste(good, collapse = "\t"), long), path)
    path
  }
  table("study.txt", c("SNP", "CHR", "POS", "EA", "NEA", "BETA", "SE", "P", "EAF"),
        c("rs1", "1", "100", "A", "G", "0.1", "0.01", "0.5", "0.3"),
        c("rs2", "1", "200", "A", "G", "0.1"), c("0.01", "0.5", "0.3"))
  table("by_id.txt", c("ID", "CHR", "A1", "A2"), c("rs1", "1", "A", "G"), c("rs3", "1", "A", "G"),
        c("1", "A", "G"))
  table("by_pos.txt", c("ID", "CHR", "POS", "A1", "A2"), c("a", "1", "1832", "A", "G"),
        c("c", "1", "1500", "A", "G"), c("1", "1832", "A", "G"))
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\t1832\trs1\tA\tG\t.\tPASS\t."), "panel.vcf")
  writeLines(c("GENE\tCHROM\tSTART\tEND", "G1\t1\t0\t1000"), "regions.txt")
  writeLines("rs1 rs2 0.9", "ld.txt")
  script <- function(name, lines) {
    writeLines(lines, name)
    name
  }
  columns <- c("MARKER SNP", "CHR CHR", "POSITION POS", "SEPARATOR TAB")
  runs <- list(
    format = function() format_gwas(script("f.txt", c(columns, "PREFIX f_", "PROCESS study.txt")),
                                    quiet = TRUE),
    annotate = function() annotate_gwas(script("a.txt", c(columns, "REGIONS_FILE regions.txt",
        "REGION_NAME GENE", "REGION_CHR CHROM", "REGION_START START", "REGION_END END",
        "PREFIX a_", "PROCESS study.txt")), quiet = TRUE),
    harmonize = function() harmonize_gwas("by_id.txt", "h.txt", "panel.vcf", chr = "CHR", id = "ID",
                                          alleles = c("A1", "A2")),
    by_position = function() capture.output(harmonize_gwas_by_position("by_pos.txt", "p.txt",
        "panel.vcf", id = "ID", chr = "CHR", pos = "POS", alleles = c("A1", "A2"))),
    select = function() select_independent(script("s.txt", c("MARKER SNP", "CHR CHR", "PVALUE P",
        "SEPARATOR TAB", "LD_FILE 1 ld.txt", "PREFIX s_", "PROCESS study.txt")), quiet = TRUE),
    sample = function() sample_common_markers(script("m.txt", c("MARKER SNP", "FREQLABEL EAF",
        "IMP_QUALITY BETA", "SEPARATOR TAB", "PREFIX m", "PROCESS study.txt", "PROCESS study.txt")),
        quiet = TRUE))
  for (name in names(runs)) {
    message <- tryCatch({
      runs[[name]]()
      "no error"
    }, talvenor_error = function(e) library_text(e))
    expect_match(message, "Error while reading '[a-z_]+\\.txt' file\\.\nClass name   : TextReader",
                 info = name)
  }
})

test_that("a line exactly as long as the buffer is still read whole", {
  path <- tempfile(fileext = ".txt")
  writeLines(c("ID\tCHR\tA1\tA2", paste0(strrep("r", 16777216L - 6), "\t1\tA\tG"), "rs1\t1\tA\tG"),
             path)
  vcf <- tempfile(fileext = ".vcf")
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\t1832\trs1\tA\tG\t.\tPASS\t."), vcf)
  out <- tempfile(fileext = ".txt")
  harmonize_gwas(path, out, vcf, chr = "CHR", id = "ID", alleles = c("A1", "A2"))
  written <- readLines(out)
  expect_length(written, 3)
  expect_identical(nchar(written[2]), 16777216L)
  expect_true(endsWith(written[2], "\t1\tA\tG"))
})
