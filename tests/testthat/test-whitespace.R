library(talvenor)

# Result files as PLINK 1.9 writes them, from its own simulated genotypes:
# columns padded with runs of spaces, every line opening with blanks.
plink_outputs <- function(dir) {
  plink <- Sys.which("plink1.9")
  if (!nzchar(plink)) skip("plink1.9 is not installed")
  writeLines("300 snp 0.05 0.5 1.0 1.3", file.path(dir, "sim.txt"))
  plink_run <- function(...) {
    system2(plink, c(..., "--allow-no-sex", "--seed", "17"), stdout = FALSE, stderr = FALSE)
  }
  plink_run("--simulate", file.path(dir, "sim.txt"), "--simulate-ncases", "80",
            "--simulate-ncontrols", "80", "--make-bed", "--out", file.path(dir, "sim"))
  plink_run("--bfile", file.path(dir, "sim"), "--assoc", "--out", file.path(dir, "plink"))
  plink_run("--bfile", file.path(dir, "sim"), "--logistic", "--out", file.path(dir, "plink"))
  files <- file.path(dir, c("plink.assoc", "plink.assoc.logistic"))
  stopifnot(all(file.exists(files)))
  files
}

test_that("PLINK's padded files read as read.table reads them, detected or declared", {
  dir <- formatting_dir()
  files <- plink_outputs(dir)
  # the fixtures are what the rule is for
  expect_true(all(vapply(files, function(f) startsWith(readLines(f, 1), " "), NA)))
  expect_true(any(grepl("   ", readLines(files[1]))))
  for (file in files) {
    expected <- utils::read.table(file, header = TRUE, stringsAsFactors = FALSE)
    for (separator in list(character(), "SEPARATOR WHITESPACE")) {
      # formatting keeps every column: its output is the table itself
      formatted <- run_formatting(file, c(separator, "MARKER SNP", "PVALUE P"),
                                  prefix = "formatted_")
      expect_equal(utils::read.delim(formatted$output, stringsAsFactors = FALSE), expected)

      run <- qc_run(file, c(separator, "MARKER SNP", "CHR CHR", "POSITION BP", "PVALUE P"))
      p <- expected$P[!is.na(expected$P)]
      block <- qc_subsection(run$lines, "P-value \\(P\\)")
      expect_equal(qc_statistic(block, "N "), length(p))
      expect_equal(qc_statistic(block, "No. of NAs"), sum(is.na(expected$P)))
      expect_equal(qc_statistic(block, "Mean"), mean(p), tolerance = 1e-6)
      quantiles <- as.numeric(sub(".*= ", "", block[grepl("%)?\t+ = ", block)]))
      expect_equal(quantiles, unname(round(quantile(p, c(0, 0.01, 0.05, 0.25, 0.5, 0.75, 0.95,
                                                             0.99, 1)), 3)))
    }
  }
})

# A table as PLINK would pad it: right-aligned fields, a blank line start.
pad_lines <- function(lines) {
  fields <- strsplit(lines, "[ \t]+")
  width <- max(nchar(unlist(fields))) + 2
  vapply(fields, function(f) paste0(formatC(f, width = width), collapse = ""), "")
}
# What a line says, whatever its blanks.
fields_of <- function(lines) gsub("[ \t]+", " ", trimws(lines))

test_that("every operation reads padded files as their tab-separated twins", {
  dir <- formatting_dir()
  twins <- function(name, lines) {
    c(tab = sel_write_lines(gsub(" +", "\t", lines), file.path(dir, paste0("tab_", name))),
      pad = sel_write_lines(pad_lines(lines), file.path(dir, paste0("pad_", name))))
  }
  study <- twins("study.txt", c("SNP CHR POS A1 A2 P EAF INFO", "rs1 1 1500 A G 1e-8 0.2 0.9",
                                "rs2 1 1600 T C 0.01 0.3 0.8", "rs3 2 500 A C 0.5 0.04 0.95"))
  genes <- twins("genes.txt", c("GENE CHROM START END", "G1 1 1000 2000", "G2 2 400 450"))
  ld <- twins("ld.txt", c("rs1 rs2 0.9"))
  panel <- harm_write_vcf(file.path(dir, "panel.vcf"), c("1 1500 x1 A G PASS AF=0.2",
                                                           "2 500 x3 A C PASS AF=0.05"))
  outputs <- list()
  for (kind in c("tab", "pad")) {
    # a declared whitespace separator for the padded twin, a detected one otherwise
    separator <- if (kind == "pad") "SEPARATOR WHITESPACE" else character()
    annotated <- annotation_run(dir, c(annotation_settings(genes[[kind]], separator),
                                       "MARKER SNP", "POSITION POS", "REGIONS_APPEND ON"),
                                study[[kind]], prefix = paste0("a_", kind, "_"))
    selected <- file.path(dir, paste0("s_", kind, "_", basename(study[[kind]])))
    select_independent(sel_script(dir, c(separator, "MARKER SNP", "CHR CHR", "PVALUE P", paste0("PREFIX ", dir, "/s_", kind, "_"),
                                         paste("LD_FILE 1", ld[[kind]]),
                                         paste("PROCESS", study[[kind]]))), quiet = TRUE)
    sampled <- sample_common_markers(sel_script(dir, c(
      separator, "MARKER SNP", "FREQLABEL EAF", "IMP_QUALITY INFO",
      paste0("PREFIX ", dir, "/r_", kind, "_"), paste("PROCESS", study[[kind]]))), quiet = TRUE)
    harmonized <- file.path(dir, paste0("h_", kind, ".txt"))
    harmonize_gwas_by_position(study[[kind]], harmonized, panel, id = "SNP", chr = "CHR",
                               pos = "POS", alleles = c("A1", "A2"),
                               sep = if (kind == "pad") " " else "\t", quiet = TRUE)
    aligned <- file.path(dir, paste0("al_", kind, ".txt"))
    align_alleles(study[[kind]], aligned, panel, c(chr = "CHR", pos = "POS", effect_allele = "A1",
                                                   other_allele = "A2"),
                  sep = if (kind == "pad") " " else "\t", quiet = TRUE)
    outputs[[kind]] <- lapply(c(annotated, selected, sampled$output[sampled$group == "ALL"], harmonized, aligned),
                              function(f) fields_of(sel_read_output(f)))
  }
  expect_identical(outputs$pad, outputs$tab)
  # the runs did something worth comparing
  expect_identical(outputs$tab[[1]][2], "rs1 1 1500 A G 1e-8 0.2 0.9 G1 NA NA")
  expect_identical(outputs$tab[[2]][-1], fields_of(c("rs1 1 1500 A G 1e-8 0.2 0.9",
                                                     "rs3 2 500 A C 0.5 0.04 0.95")))
  expect_identical(outputs$tab[[4]][2], "1:1500:SNP 1 1500 A G 1e-8 0.2 0.9")
  expect_length(outputs$tab[[5]], 4)
})
