library(talvenor)

# Outputs take their names only when their operation succeeded; a failed
# write is an error naming the file with the system's reason.

outputs_dir <- function(env = parent.frame()) {
  dir <- tempfile("outputs")
  dir.create(dir)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  normalizePath(dir)
}

leftovers <- function(dir) list.files(dir, "\\.tmp$", recursive = TRUE, all.files = TRUE)

outputs_qc_script <- function(path, prefix, processes) {
  writeLines(c("SEPARATOR TAB", "MARKER SNPID", "CHR CHR", "POSITION POS", "ALLELE EA NEA",
               "EFFECT BETA", "STDERR SE", "PVALUE P", "FREQLABEL EAF", "N N",
               "IMP_QUALITY INFO", paste("PREFIX", prefix), paste("PROCESS", processes)), path)
  path
}

outputs_study <- function(path, n = 400, seed = 1) {
  set.seed(seed)
  beta <- rnorm(n, sd = 0.05)
  se <- runif(n, 0.01, 0.05)
  study <- data.frame(SNPID = paste0("rs", seq_len(n)), CHR = sample(1:22, n, TRUE),
                      POS = sample.int(1e8, n), EA = "A", NEA = "G", BETA = signif(beta, 4),
                      SE = signif(se, 4), P = signif(2 * pnorm(-abs(beta / se)), 4),
                      EAF = round(runif(n, 0.05, 0.95), 3), N = 1000,
                      INFO = round(runif(n, 0.5, 1), 3))
  utils::write.table(study, path, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

test_that("the quality check refuses a report that would replace its input", {
  dir <- outputs_dir()
  # PREFIX "<dir>/" with no abbreviation: the report of study.txt is study.txt
  for (name in c("study.txt", "study.csv", "study.html")) {
    input <- outputs_study(file.path(dir, name))
    before <- unname(tools::md5sum(input))
    script <- outputs_qc_script(file.path(dir, "script.txt"), paste0(dir, "/"), input)
    error <- tryCatch(quality_check(script, quiet = TRUE), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error),
                 sprintf("Error while opening '%s' output file.", input), fixed = TRUE)
    expect_identical(unname(tools::md5sum(input)), before, info = name)
    expect_identical(sort(list.files(dir)), sort(c(name, "script.txt")), info = name)
    unlink(input)
  }
})

test_that("a failed re-run leaves the earlier outputs and logs as they were", {
  dir <- outputs_dir()
  input <- file.path(dir, "input.txt")
  writeLines(c("ID\tCHR\tPOS\tA1\tA2", "m1\t1\t100\ta\tg", "m2\t1\t200\tA\tG"), input)
  vcf <- file.path(dir, "panel.vcf")
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\t100\trs1\tA\tG\t.\tPASS\t.", "1\t200\trs2\tA\tG\t.\tPASS\t."), vcf)
  output <- file.path(dir, "out.txt")
  run <- function(pos = "POS", panel = vcf) {
    utils::capture.output(harmonize_gwas_by_position(input, output, panel, id = "ID",
                                                     chr = "CHR", pos = pos,
                                                     alleles = c("A1", "A2")))
  }
  run()
  good <- tools::md5sum(c(output, paste0(output, ".log")))
  # a mistyped column, a missing panel
  expect_error(run(pos = "PSO"), class = "talvenor_error")
  expect_error(run(panel = file.path(dir, "no_panel.vcf")), class = "talvenor_error")
  expect_identical(tools::md5sum(c(output, paste0(output, ".log"))), good)
  expect_identical(leftovers(dir), character(0))

  # formatting: a line that fails after lines were written
  study <- file.path(dir, "study.txt")
  writeLines(c("SNP\tP", "a\t0.1", "b\t0.2"), study)
  script <- file.path(dir, "format.txt")
  writeLines(c("PVALUE P", "GC 1.1", paste0("PREFIX ", dir, "/f_"), paste("PROCESS", study)),
             script)
  format_gwas(script, quiet = TRUE)
  formatted <- readLines(file.path(dir, "f_study.txt"))
  writeLines(c("SNP\tP", "a\t0.1", "b\t0.2", "", "c\t0.3"), study)
  expect_error(format_gwas(script, quiet = TRUE), "Line 4 is empty", class = "talvenor_error")
  expect_identical(readLines(file.path(dir, "f_study.txt")), formatted)
  expect_identical(leftovers(dir), character(0))
})

test_that("a write to a full device is an error that names the file and the reason", {
  skip_on_os("windows")
  skip_if_not(file.exists("/dev/full"))
  dir <- outputs_dir()
  # the output of "<dir>/full" with PREFIX /dev/ is the device itself
  study <- file.path(dir, "full")
  writeLines(c("SNP\tP", sprintf("rs%d\t0.5", 1:50000)), study)
  script <- file.path(dir, "format.txt")
  writeLines(c("PVALUE P", "PREFIX /dev/", paste("PROCESS", study)), script)
  error <- tryCatch(format_gwas(script, quiet = TRUE), error = function(e) e)
  expect_s3_class(error, "talvenor_error")
  expect_match(conditionMessage(error),
               "Error while (writing|closing) '/dev/full' file: No space left on device$")
  expect_match(library_text(error),
               "Error while (writing|closing) '/dev/full' file: No space left on device\n")
  expect_true(file.exists("/dev/full"))
})

test_that("on a full disk the quality check fails naming the file, and leaves no part files", {
  skip_on_os("windows")
  skip_if_not(identical(Sys.info()[["effective_user"]], "root"), "mounting needs root")
  skip_if_not(nzchar(Sys.which("mount")))
  disk <- tempfile("small_disk")
  dir.create(disk)
  on.exit(unlink(disk, recursive = TRUE), add = TRUE)
  mounted <- system2("mount", c("-t", "tmpfs", "-o", "size=160k", "tmpfs", disk),
                     stdout = FALSE, stderr = FALSE) == 0
  skip_if_not(mounted, "no tmpfs")
  on.exit(system2("umount", disk), add = TRUE, after = FALSE)
  dir <- outputs_dir()
  input <- outputs_study(file.path(dir, "study.txt"), n = 2000)
  script <- outputs_qc_script(file.path(dir, "script.txt"), paste0(disk, "/qc_"), input)
  error <- tryCatch(quality_check(script, combined = FALSE, quiet = TRUE),
                    error = function(e) e)
  expect_s3_class(error, "talvenor_error")
  expect_match(conditionMessage(error),
               sprintf("'%s/qc_study[^']*' (output )?file: No space left on device$", disk))
  expect_identical(leftovers(disk), character(0))
  # whatever is there is whole: every image a complete PNG
  for (png in list.files(disk, "\\.png$", full.names = TRUE))
    expect_true(talvenor:::png_complete(png), info = png)
})

test_that("an interrupted run leaves the earlier output and no part files", {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")))
  dir <- outputs_dir()
  study <- file.path(dir, "study.txt")
  writeLines(c("SNP\tP", "a\t0.1"), study)
  script <- file.path(dir, "format.txt")
  writeLines(c("PVALUE P", "GC ON", paste0("PREFIX ", dir, "/f_"), paste("PROCESS", study)),
             script)
  format_gwas(script, quiet = TRUE)
  earlier <- readLines(file.path(dir, "f_study.txt"))
  # long enough that the interrupt lands inside the library's passes
  lines <- sprintf("rs%d\t%.4f", seq_len(4e6), (seq_len(4e6) %% 9973) / 9973)
  writeLines(c("SNP\tP", lines), study)
  rm(lines)
  code <- sprintf("library(talvenor); format_gwas('%s', quiet = TRUE); cat('finished')", script)
  rscript <- file.path(R.home("bin"), "Rscript")
  # the interrupt goes in once the output is being written (its part file
  # is there); timeout hands it on to the run
  shell <- paste(
    sprintf("timeout -s INT 120 %s -e %s & run=$!;", shQuote(rscript), shQuote(code)),
    sprintf("for i in $(seq 2000); do ls %s/*.tmp >/dev/null 2>&1 && break; sleep 0.01; done;",
            shQuote(dir)),
    "kill -INT $run; wait $run")
  printed <- suppressWarnings(system2("sh", c("-c", shQuote(shell)), stdout = TRUE,
                                      stderr = TRUE))
  skip_if(any(grepl("finished", printed)), "the run ended before the interrupt")
  expect_true(any(grepl("Interrupted", printed)), info = paste(printed, collapse = "\n"))
  expect_identical(readLines(file.path(dir, "f_study.txt")), earlier)
  expect_identical(leftovers(dir), character(0))
})

test_that("a run in which two inputs would write one file is refused before it starts", {
  dir <- outputs_dir()
  for (cohort in c("c1", "c2")) {
    dir.create(file.path(dir, cohort))
    outputs_study(file.path(dir, cohort, "study.txt"))
    file.copy(file.path(dir, cohort, "study.txt"), file.path(dir, cohort, "step2.regenie"))
  }
  one <- file.path(dir, "c1", "study.txt")
  two <- file.path(dir, "c2", "study.txt")
  out <- file.path(dir, "out")
  dir.create(out)
  script <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  columns <- c("SEPARATOR TAB", "MARKER SNPID", "CHR CHR", "POSITION POS", "ALLELE EA NEA",
               "EFFECT BETA", "STDERR SE", "PVALUE P", "FREQLABEL EAF", "N N",
               "IMP_QUALITY INFO")
  # annotation and sampling read only some of the columns
  located <- c("SEPARATOR TAB", "MARKER SNPID", "CHR CHR", "POSITION POS")
  sampled <- c("SEPARATOR TAB", "MARKER SNPID", "FREQLABEL EAF", "IMP_QUALITY INFO")
  prefix <- paste0("PREFIX ", out, "/")
  cases <- list(
    quality_check = list(function(s) quality_check(s, quiet = TRUE),
                         c(columns, prefix, paste("PROCESS", one), paste("PROCESS", two)),
                         "study.txt"),
    quality_check_workers = list(function(s) quality_check(s, workers = 2, quiet = TRUE),
                                 c(columns, prefix, paste("PROCESS", one), paste("PROCESS", two)),
                                 "study.txt"),
    # one abbreviation for two files
    abbreviation = list(function(s) quality_check(s, quiet = TRUE),
                        c(columns, prefix, paste("PROCESS", one, "S"),
                          paste("PROCESS", file.path(dir, "c1", "step2.regenie"), "S")),
                        "S.txt"),
    # a report named like the combined frameset
    combined_page = list(function(s) quality_check(s, quiet = TRUE),
                         c(columns, prefix, paste("PROCESS", one, "main")), "main.html"),
    format_gwas = list(function(s) format_gwas(s, quiet = TRUE),
                       c(columns, prefix, paste("PROCESS", one), paste("PROCESS", two)),
                       "study.txt"),
    annotate_gwas = list(function(s) annotate_gwas(s, quiet = TRUE),
                         c(located, prefix, paste("PROCESS", one), paste("PROCESS", two)),
                         "study.txt"),
    sample_common_markers = list(
      function(s) sample_common_markers(s, quiet = TRUE),
      c(sampled, paste0("PREFIX ", out, "/sample"),
        paste("PROCESS", file.path(dir, "c1", "step2.regenie")),
        paste("PROCESS", file.path(dir, "c2", "step2.regenie"))),
      "step2.regenie"))
  for (name in names(cases)) {
    case <- cases[[name]]
    error <- tryCatch(case[[1]](script(paste0(name, ".txt"), case[[2]])),
                      error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    message <- conditionMessage(error)
    expect_match(message, "would both write", fixed = TRUE, info = name)
    expect_match(message, case[[3]], fixed = TRUE, info = name)
    expect_identical(list.files(out), character(0), info = name)
  }
  # the two inputs are both named
  error <- tryCatch(format_gwas(file.path(dir, "format_gwas.txt"), quiet = TRUE),
                    error = function(e) e)
  expect_match(conditionMessage(error), sprintf("'%s' and '%s'", one, two), fixed = TRUE)

  # an output of one input that is another input of the run
  writeLines(c("SNPID\tP", "rs1\t0.5"), file.path(dir, "c1", "x_a.txt"))
  writeLines(c("SNPID\tP", "rs1\t0.5"), file.path(dir, "c1", "a.txt"))
  path <- script("replace.txt", c("PVALUE P", paste0("PREFIX ", dir, "/c1/x_"),
                                  paste("PROCESS", file.path(dir, "c1", "a.txt")),
                                  paste("PROCESS", file.path(dir, "c1", "x_a.txt"))))
  expect_error(format_gwas(path, quiet = TRUE), "would replace the input", class = "talvenor_error")
  expect_identical(readLines(file.path(dir, "c1", "x_a.txt")), c("SNPID\tP", "rs1\t0.5"))
})
