# A reference panel and a study derived from it, with every alignment case
# planted. Each study line carries what the rule says about it: the status,
# whether the effect allele is the panel's REF once aligned (the effect then
# changes sign) and the panel's REF and ALT it must end up with.

alignment_complement <- c(A = "T", T = "A", C = "G", G = "C")

alignment_panel <- function(seed = 20) {
  set.seed(seed)
  bases <- c("A", "C", "G", "T")
  n <- 240L
  kind <- rep(c("snp", "palindromic", "multi", "deletion", "insertion", "mnp"),
              c(120L, 60L, 15L, 20L, 15L, 10L))[sample.int(n)]
  chrom <- rep(c("21", "22"), each = n / 2L)
  pos <- unlist(lapply(split(seq_len(n), chrom), function(i) {
    cumsum(sample(20:5000, length(i), replace = TRUE)) + 10000L
  }))
  ref <- alt <- character(n)
  for (i in seq_len(n)) {
    r <- sample(bases, 1L)
    ref[i] <- r
    alt[i] <- switch(kind[i],
      snp = sample(setdiff(bases, c(r, alignment_complement[[r]])), 1L),
      palindromic = alignment_complement[[r]],
      # two ALT, neither the complement of REF: no planted line turns palindromic
      multi = paste(sample(setdiff(bases, c(r, alignment_complement[[r]]))), collapse = ","),
      deletion = r,
      insertion = paste0(r, paste(sample(bases, 2L, TRUE), collapse = "")),
      mnp = paste(sample(bases, 2L, TRUE), collapse = ""))
    if (kind[i] == "deletion") ref[i] <- paste0(r, paste(sample(bases, 2L, TRUE), collapse = ""))
    if (kind[i] == "mnp") {
      ref[i] <- paste0(r, sample(bases, 1L))
      while (alt[i] == ref[i]) alt[i] <- paste(sample(bases, 2L, TRUE), collapse = "")
    }
  }
  # Frequencies with the few digits panels print; palindromic SNPs far from
  # 0.5 or within 0.05 of it.
  af <- signif(stats::rbeta(n, 0.6, 1.4), 3)
  pal <- kind == "palindromic"
  af[pal] <- ifelse(seq_len(sum(pal)) %% 4 == 0, round(stats::runif(sum(pal), 0.46, 0.54), 3),
                    round(stats::runif(sum(pal), 0.03, 0.3), 3))
  af_text <- format(af, scientific = FALSE, trim = TRUE, drop0trailing = TRUE)
  multi <- kind == "multi"
  af2 <- round(stats::runif(n, 0.01, 0.2), 3)
  af_text[multi] <- paste0(af_text[multi], ",", format(af2[multi], trim = TRUE,
                                                       drop0trailing = TRUE))
  data.frame(chrom = chrom, pos = as.integer(pos), id = paste0("rs", seq_len(n) + 1000L),
             ref = ref, alt = alt, af = af, af2 = af2, af_text = af_text, kind = kind,
             stringsAsFactors = FALSE)
}

# The panel of a real VCF, in the shape alignment_panel() gives: records at
# a position of their own (with no record one base further, where
# not_found lines are planted), and no A/T or C/G SNP whose frequency is
# between 0.08 and 0.1 from 0.5, where the planted frequencies would not say
# which side they are on.
alignment_panel_of_vcf <- function(path) {
  lines <- readLines(path)
  fields <- do.call(rbind, strsplit(lines[!startsWith(lines, "#")], "\t", fixed = FALSE))
  af_text <- sub("^(.*;)?AF=([^;]*).*$", "\\2", fields[, 8])
  panel <- data.frame(chrom = fields[, 1], pos = as.integer(fields[, 2]), id = fields[, 3],
                      ref = fields[, 4], alt = fields[, 5], af = as.numeric(af_text),
                      af2 = NA_real_, af_text = af_text, stringsAsFactors = FALSE)
  snp <- nchar(panel$ref) == 1L & nchar(panel$alt) == 1L
  panel$kind <- ifelse(snp, ifelse(panel$alt == alignment_complement[panel$ref], "palindromic",
                                   "snp"),
                       ifelse(nchar(panel$ref) > nchar(panel$alt), "deletion", "insertion"))
  positions <- paste(panel$chrom, panel$pos)
  alone <- !(positions %in% positions[duplicated(positions)]) &
    !(paste(panel$chrom, panel$pos + 1L) %in% positions)
  near_half <- panel$kind == "palindromic" & abs(panel$af - 0.5) > 0.08 &
    abs(panel$af - 0.5) <= 0.1
  panel[alone & !near_half & !is.na(panel$af), ]
}

write_alignment_panel <- function(panel, path) {
  lines <- c("##fileformat=VCFv4.2",
             "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Allele frequency\">",
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
             sprintf("%s\t%d\t%s\t%s\t%s\t100\tPASS\tAC=%d;AF=%s;NS=2504", panel$chrom,
                     panel$pos, panel$id, panel$ref, panel$alt, seq_len(nrow(panel)),
                     panel$af_text))
  connection <- if (grepl("\\.gz$", path)) gzfile(path, "w") else file(path, "w")
  on.exit(close(connection))
  writeLines(lines, connection)
  path
}

# Effect texts of every shape a result file holds.
alignment_effect_texts <- function(n) {
  shapes <- c("%.4f", "%.3e", "%.6g", "%+.3f", "%.2E")
  values <- stats::rnorm(n, sd = 0.2)
  texts <- vapply(seq_len(n), function(i) sprintf(sample(shapes, 1L), values[i]), "")
  texts[sample.int(n, 6L)] <- c("0", "NA", "-0.000", ".", "Inf", "1")
  texts
}

alignment_study <- function(panel) {
  rows <- list()
  add <- function(i, effect_allele, other_allele, status, exchange, freq, chrom = panel$chrom[i],
                  pos = panel$pos[i], ref = panel$ref[i], alt = panel$alt[i]) {
    rows[[length(rows) + 1L]] <<- data.frame(
      chrom = chrom, pos = pos, ea = effect_allele, oa = other_allele, freq = freq,
      status = status, exchange = exchange, ref = ref, alt = alt, stringsAsFactors = FALSE)
  }
  text <- function(f) format(signif(f, 4), scientific = FALSE, trim = TRUE, drop0trailing = TRUE)
  for (i in seq_len(nrow(panel))) {
    r <- panel$ref[i]
    a <- panel$alt[i]
    f <- panel$af[i]
    # chr prefixes on one chromosome: the spellings must still meet
    chrom <- if (panel$chrom[i] == "22") paste0("chr", panel$chrom[i]) else panel$chrom[i]
    switch(panel$kind[i],
      snp = {
        add(i, a, r, "kept", FALSE, text(f), chrom)
        add(i, tolower(r), tolower(a), "swapped", TRUE, text(1 - f), chrom)
        add(i, alignment_complement[[a]], alignment_complement[[r]], "flipped", FALSE, text(f))
        add(i, alignment_complement[[r]], alignment_complement[[a]], "flipped_swapped", TRUE,
            sprintf("%.3e", 1 - f))
        add(i, r, r, "allele_mismatch", FALSE, "NA")
        add(i, a, r, "not_found", FALSE, text(f), pos = panel$pos[i] + 1L)
      },
      palindromic = {
        if (abs(f - 0.5) > 0.1) {
          add(i, a, r, "palindromic_resolved", FALSE, text(f + 0.01))
          add(i, a, r, "palindromic_resolved", TRUE, text(1 - f))   # read on the other strand
          add(i, r, a, "palindromic_resolved", TRUE, text(1 - f - 0.01))
          add(i, r, a, "palindromic_resolved", FALSE, text(f))      # other strand, effect = ALT
          add(i, a, r, "ambiguous", FALSE, "0.5")
          add(i, a, r, "ambiguous", FALSE, "NA")
        } else {
          add(i, a, r, "ambiguous", FALSE, "0.1")
        }
      },
      multi = {
        alts <- strsplit(a, ",", fixed = TRUE)[[1]]
        add(i, alts[2], r, "kept", FALSE, text(panel$af2[i]), alt = alts[2])
        add(i, r, alts[1], "swapped", TRUE, text(1 - f), alt = alts[1])
        add(i, alts[1], alts[2], "allele_mismatch", FALSE, "0.2", alt = a)
      },
      deletion = {
        add(i, a, r, "kept", FALSE, text(f))
        add(i, r, a, "swapped", TRUE, text(1 - f))
        add(i, "D", "R", "kept", FALSE, text(f))
        add(i, "R", "D", "swapped", TRUE, text(1 - f))
        add(i, "I", "R", "allele_mismatch", FALSE, text(f))
      },
      insertion = {
        add(i, a, r, "kept", FALSE, text(f))
        add(i, "R", "I", "swapped", TRUE, text(1 - f))
      },
      mnp = {
        add(i, a, r, "kept", FALSE, text(f))
        add(i, r, a, "swapped", TRUE, text(1 - f))
      })
  }
  study <- do.call(rbind, rows)
  study <- study[sample.int(nrow(study)), ]  # the rule must not depend on the order
  n <- nrow(study)
  study$beta <- alignment_effect_texts(n)
  study$or <- ifelse(study$beta %in% c("NA", "."), "NA",
                     sprintf("%.5g", exp(suppressWarnings(as.numeric(study$beta)))))
  study$z <- sprintf("%.3f", stats::rnorm(n, sd = 2))
  study$snp <- paste0("m", seq_len(n))
  study$n <- as.character(sample(1000:5000, n, TRUE))
  rownames(study) <- NULL
  study
}

write_alignment_study <- function(study, path) {
  table <- data.frame(SNP = study$snp, CHR = study$chrom, BP = study$pos, EA = study$ea,
                      NEA = study$oa, BETA = study$beta, OR = study$or, EAF = study$freq,
                      Z = study$z, N = study$n, stringsAsFactors = FALSE)
  connection <- if (grepl("\\.gz$", path)) gzfile(path, "w") else file(path, "w")
  on.exit(close(connection))
  utils::write.table(table, connection, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

alignment_columns_of_study <- c(chr = "CHR", pos = "BP", effect_allele = "EA",
                                other_allele = "NEA", effect = "BETA", odds_ratio = "OR",
                                freq = "EAF", signed = "Z")

read_aligned <- function(path) {
  utils::read.delim(path, colClasses = "character", na.strings = character(),
                    check.names = FALSE)
}

# 1 - f written with the decimals f has (those of its mantissa, shifted by
# its exponent): what the aligner writes, digit for digit.
complemented_text <- function(text) {
  mantissa <- sub("[eE].*$", "", text)
  exponent <- ifelse(grepl("[eE]", text), suppressWarnings(as.integer(sub("^.*[eE]", "", text))),
                     0L)
  decimals <- ifelse(grepl(".", mantissa, fixed = TRUE),
                     nchar(sub("^[^.]*[.]", "", mantissa)), 0L)
  sprintf("%.*f", pmax(decimals - exponent, 0L), 1 - as.numeric(text))
}

# The sign of a number changed on its text; texts that are no number, and
# zero, stay.
negated_text <- function(text) {
  value <- suppressWarnings(as.numeric(text))
  keep <- is.na(value) | value == 0
  out <- ifelse(startsWith(text, "-"), substring(text, 2),
                ifelse(startsWith(text, "+"), paste0("-", substring(text, 2)),
                       paste0("-", text)))
  ifelse(keep, text, out)
}

matched_statuses <- c("kept", "swapped", "flipped", "flipped_swapped", "palindromic_resolved")

# Every line of `out` (as read_aligned gives it) against what was planted in
# `study`, and the counts the run returned.
expect_aligned_as_planted <- function(out, study, counts) {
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
  expect_identical(out$EAF[complemented], complemented_text(study$freq[complemented]))
  expect_identical(out$EAF[!complemented], study$freq[!complemented])
  expect_identical(out$N, study$n)
  expect_identical(out$CHR, study$chrom)
  expect_identical(out$BP, as.character(study$pos))
}
