# Fixtures of the harmonization tests: small VCF panels and result files
# written on the fly, and runners that return what the operation wrote.

harm_vcf_header <- c("##fileformat=VCFv4.2",
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO")

# `records`: character vector of "CHROM POS ID REF ALT [FILTER [INFO]]"
# records written with spaces for readability; spaces become tabs.
harm_write_vcf <- function(path, records, header = harm_vcf_header, gzip = FALSE) {
  body <- vapply(strsplit(records, " +"), function(f) {
    if (length(f) == 5) f <- c(f, "PASS")
    if (length(f) == 6) f <- c(f, ".")
    paste(c(f[1:5], ".", f[6:7]), collapse = "\t")
  }, "")
  lines <- c(header, body)
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeLines(lines, con)
  close(con)
  path
}

harm_write_lines <- function(path, lines, gzip = FALSE) {
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeLines(lines, con)
  close(con)
  path
}

harm_read_log <- function(output, gzip = FALSE) {
  log <- if (gzip) paste0(sub("\\.gz$", "", output), ".log.gz") else paste0(output, ".log")
  lines <- readLines(log)
  lines
}

# By position: input columns ID CHR POS A1 A2 (tab-separated rows given as
# "id chr pos a1 a2" with spaces).
harm_by_position <- function(rows, records, flip = FALSE, drop = FALSE, gzip = FALSE,
                        dir = harm_dir(), vcf_path = NULL) {
  on.exit(unlink(dir, recursive = TRUE))
  input <- harm_write_lines(file.path(dir, "input.txt"),
                          c("ID\tCHR\tPOS\tA1\tA2", gsub(" +", "\t", rows)))
  vcf <- if (is.null(vcf_path)) harm_write_vcf(file.path(dir, "panel.vcf"), records) else vcf_path
  output <- file.path(dir, if (gzip) "out.txt.gz" else "out.txt")
  # the summary is a message, so suppressMessages() and quiet silence it
  printed <- utils::capture.output(
    counts <- harmonize_gwas_by_position(input, output, vcf, id = "ID", chr = "CHR",
                                         pos = "POS", alleles = c("A1", "A2"), flip = flip,
                                         drop = drop, gzip = gzip), type = "message")
  list(output = readLines(output)[-1], log = harm_read_log(output, gzip), counts = counts,
       printed = printed)
}

# By identifier: input columns ID CHR A1 A2 ("id chr a1 a2").
harm_by_identifier <- function(rows, records, vcf_alleles = FALSE, drop = FALSE, gzip = FALSE,
                          dir = harm_dir(), vcf_path = NULL) {
  on.exit(unlink(dir, recursive = TRUE))
  input <- harm_write_lines(file.path(dir, "input.txt"),
                          c("ID\tCHR\tA1\tA2", gsub(" +", "\t", rows)))
  vcf <- if (is.null(vcf_path)) harm_write_vcf(file.path(dir, "panel.vcf"), records) else vcf_path
  output <- file.path(dir, if (gzip) "out.txt.gz" else "out.txt")
  printed <- utils::capture.output(
    files <- harmonize_gwas(input, output, vcf, chr = "CHR", id = "ID", alleles = c("A1", "A2"),
                            vcf_alleles = vcf_alleles, drop = drop, gzip = gzip),
    type = "message")
  list(output = readLines(output)[-1], log = harm_read_log(output, gzip),
       counts = attr(files, "counts"), printed = printed)
}

harm_tabbed <- function(...) gsub(" +", "\t", c(...))

# A fresh directory; from a function it is removed when that function
# returns, from a test block it stays in the session's temporary directory.
harm_dir <- function() {
  dir <- tempfile("harm")
  dir.create(dir)
  dir
}

# The complete error text of a failing call (library errors are conditions
# of class "talvenor_error").
harm_error_text <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = function(e) library_text(e))
}

# A generated panel and a result file whose every line has a known answer.
# Each input line is built for one category; the expectations follow from
# the construction, not from a second implementation of the matching.
harm_generated_case <- function(per_chromosome = 7000, seed = 42) {
  set.seed(seed)
  bases <- c("A", "C", "G", "T")
  complement <- c(A = "T", C = "G", G = "C", T = "A")
  chromosomes <- c("1", "2", "X")
  kinds <- c("snp", "snp", "snp", "del", "ins", "symdel", "multi", "filtered", "equal",
             "pair", "absent")
  total <- per_chromosome * length(chromosomes)
  # every random choice is drawn up front; the loop only assembles
  kind <- sample(kinds, total, TRUE)
  chr_of <- rep(chromosomes, each = per_chromosome)
  pos_of <- 1000L + 10L * rep(seq_len(per_chromosome), length(chromosomes))
  chr_text_of <- ifelse(runif(total) < 0.2, tolower(chr_of), chr_of)
  r_of <- sample(bases, total, TRUE)
  shift <- sample(1:3, total, TRUE)
  a_of <- bases[(match(r_of, bases) + shift - 1L) %% 4L + 1L]
  b_of <- bases[(match(r_of, bases) + shift %% 3L) %% 4L + 1L]  # neither r nor a
  s_of <- substr(paste0(sample(bases, total, TRUE), sample(bases, total, TRUE),
                        sample(bases, total, TRUE)), 1, sample(1:3, total, TRUE))
  choice_of <- sample(c("same", "swapped", "lower", "strand", "mismatch", "type"), total, TRUE)
  coin_of <- runif(total) < 0.5
  extra <- matrix(runif(4 * total) < 0.01, ncol = 4)

  rec <- list(chr = character(2 * total), pos = integer(2 * total), ref = character(2 * total),
              alt = character(2 * total), filter = character(2 * total))
  record_count <- 0L
  inp <- list(chr = character(2 * total), pos = character(2 * total),
              a1 = character(2 * total), a2 = character(2 * total),
              category = character(2 * total), new1 = character(2 * total),
              new2 = character(2 * total), type = character(2 * total))
  input_count <- 0L
  for (i in seq_len(total)) {
    chr <- chr_of[i]; pos <- pos_of[i]; ct <- chr_text_of[i]
    r <- r_of[i]; a <- a_of[i]; s <- s_of[i]; rs <- paste0(r, s)
    new_records <- switch(kind[i],
      snp = list(c(r, a)), del = list(c(rs, r)), ins = list(c(r, paste0(r, s))),
      symdel = list(c(rs, "<DEL>")), multi = list(c(r, paste(a, b_of[i], sep = ","))),
      filtered = list(c(r, a, "q10")), equal = list(c(paste0(r, a), paste0(a, r))),
      pair = if (coin_of[i]) list(c(r, a), c(rs, r)) else list(c(rs, r), c(r, a)),
      absent = list())
    for (x in new_records) {
      record_count <- record_count + 1L
      rec$chr[record_count] <- chr
      rec$pos[record_count] <- pos
      rec$ref[record_count] <- x[1]
      rec$alt[record_count] <- x[2]
      rec$filter[record_count] <- if (length(x) > 2) x[3] else "PASS"
    }
    # one row per input: a1, a2, category, new1, new2, type
    rows <- switch(kind[i],
      snp = {
        choice <- choice_of[i]
        if (choice == "strand" && complement[[r]] == a) choice <- "same"
        if (choice == "mismatch" &&
            setequal(c(complement[[r]], complement[[b_of[i]]]), c(r, a))) choice <- "same"
        list(switch(choice,
          same = c(r, a, "match", r, a, "SNP"),
          swapped = c(a, r, "match", a, r, "SNP"),
          lower = c(tolower(r), tolower(a), "match", tolower(r), tolower(a), "SNP"),
          strand = c(complement[[r]], complement[[a]], "strand", r, a, "SNP"),
          mismatch = c(r, b_of[i], "w3", r, b_of[i], ""),
          type = c(r, paste0(r, s, "A"), "w2", "", "", "")))
      },
      del = list(switch(sample(4, 1),
        c(rs, r, "match", "R", "D", "INDEL"), c(r, rs, "match", "D", "R", "INDEL"),
        c("D", "R", "match", "D", "R", "INDEL"), c("I", "R", "w3", "", "", ""))),
      ins = list(if (coin_of[i]) c(r, paste0(r, s), "match", "R", "I", "INDEL")
                 else c(paste0(r, s), r, "match", "I", "R", "INDEL")),
      symdel = list(if (coin_of[i]) c(rs, "-", "match", "R", "D", "INDEL")
                    else c(".", rs, "match", "D", "R", "INDEL")),
      pair = list(c(r, a, "match", r, a, "SNP"), c(rs, r, "match", "R", "D", "INDEL")),
      list(c(r, a, "w1", "", "", "")))
    rows <- lapply(rows, function(x) c(ct, as.character(pos), x))
    if (extra[i, 1]) rows <- c(rows, list(c(ct, as.character(pos + 5L), r, a, "w1", "", "", "")))
    if (extra[i, 2]) rows <- c(rows, list(c("7", as.character(pos), r, a, "w0", "", "", "")))
    if (extra[i, 3]) rows <- c(rows, list(c(ct, paste0("x", pos), r, a, "w5", "", "", "")))
    if (extra[i, 4]) rows <- c(rows, list(c(ct, as.character(pos), "N", a, "w6", "", "", "")))
    for (x in rows) {
      input_count <- input_count + 1L
      for (f in seq_along(inp)) inp[[f]][input_count] <- x[f]
    }
  }
  rec <- lapply(rec, `[`, seq_len(record_count))
  # shuffle whole positions; records at one position keep their order
  key <- paste(rec$chr, rec$pos)
  rank <- sample.int(length(unique(key)))[match(key, unique(key))]
  o <- order(rank)
  records <- paste(rec$chr[o], rec$pos[o], paste0("rs", o), rec$ref[o], rec$alt[o], ".",
                   rec$filter[o], ".", sep = "\t")
  record_table <- data.frame(chr = rec$chr, pos = rec$pos, id = paste0("rs", seq_along(rec$chr)),
                             ref = rec$ref, alt = rec$alt, filter = rec$filter,
                             stringsAsFactors = FALSE)
  o <- sample.int(input_count)
  inp <- lapply(inp, function(v) v[seq_len(input_count)][o])

  n <- input_count
  line <- seq_len(n) + 1L
  id <- paste0("m", seq_len(n))
  where <- paste0(inp$chr, ":", inp$pos)
  expect_for <- function(flip) {
    category <- inp$category
    if (!flip) category[category == "strand"] <- "w4"
    matched <- category %in% c("match", "strand")
    recoded <- category == "match" & (inp$new1 != inp$a1 | inp$new2 != inp$a2)
    flipped <- category == "strand"
    first <- rep(NA_character_, n)
    first[flipped] <- sprintf("Line %d: Strand of %s at %s flipped.", line, id, where)[flipped]
    first[recoded] <- sprintf("Line %d: Alleles %s/%s of %s at %s changed to %s/%s.", line,
                              inp$a1, inp$a2, id, where, inp$new1, inp$new2)[recoded]
    new_id <- paste0(inp$chr, ":", inp$pos, ":", inp$type)
    second <- ifelse(matched, sprintf("Line %d: %s changed to %s.", line, id, new_id), NA)
    warning_texts <- list(
      w0 = sprintf("Line %d: (WARNING) Chromosome of %s at %s is not in VCF.", line, id, where),
      w1 = sprintf("Line %d: (WARNING) Position %s of %s is not in VCF.", line, where, id),
      w2 = sprintf("Line %d: (WARNING) Type of %s at %s doesn't match type in VCF.", line, id,
                   where),
      w3 = sprintf("Line %d: (WARNING) Alleles %s/%s of %s at %s don't match alleles in VCF.",
                   line, inp$a1, inp$a2, id, where),
      w4 = sprintf("Line %d: (WARNING) Strand of %s at %s doesn't match strand in VCF.", line,
                   id, where),
      w5 = sprintf("Line %d: (WARNING) Position %s of %s can't be parsed to integer.", line,
                   inp$pos, id),
      w6 = sprintf("Line %d: (WARNING) Alleles %s/%s of %s at %s don't match any variation type.",
                   line, inp$a1, inp$a2, id, where))
    for (w in names(warning_texts)) {
      hit <- category == w
      first[hit] <- warning_texts[[w]][hit]
    }
    log <- as.vector(rbind(first, second))
    a1 <- ifelse(matched, inp$new1, inp$a1)
    a2 <- ifelse(matched, inp$new2, inp$a2)
    output <- paste(ifelse(matched, new_id, id), inp$chr, inp$pos, a1, a2, seq_len(n),
                    sep = "\t")
    warnings <- vapply(paste0("w", c(0:4, 6, 5)), function(w) sum(category == w), 0L)
    names(warnings) <- c("Chromosome name is not in VCF", "Position is not in VCF",
                         "Variation type mismatch in input file and VCF",
                         "Alleles mismatch in input file and VCF",
                         "Strand mismatch in input file and VCF",
                         "Unrecognized alleles in input file",
                         "Position is not numeric in input file")
    changes <- c("Strand flipped" = sum(flipped), "Alleles changed" = sum(recoded),
                 "ID changed" = sum(matched))
    list(output = output, kept = matched, log = log[!is.na(log)], counts = c(warnings, changes))
  }
  input_lines <- paste(id, inp$chr, inp$pos, inp$a1, inp$a2, seq_len(n), sep = "\t")
  list(vcf = c(harm_vcf_header, records), input = c("ID\tCHR\tPOS\tA1\tA2\tBETA", input_lines),
       record_count = record_count, records = record_table, without_flip = expect_for(FALSE),
       with_flip = expect_for(TRUE))
}
