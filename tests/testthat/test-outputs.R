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
  # null effects at the normal quantiles: genomic control finds lambda near 1
  z <- qnorm(ppoints(n))[rank(rnorm(n))]
  se <- runif(n, 0.01, 0.05)
  beta <- z * se
  study <- data.frame(SNPID = paste0("rs", seq_len(n)), CHR = sample(1:22, n, TRUE),
                      POS = sample.int(1e8, n), EA = "A", NEA = "G", BETA = signif(beta, 4),
                      SE = signif(se, 4), P = signif(2 * pnorm(-abs(beta / se)), 4),
                      EAF = round(runif(n, 0.05, 0.95), 3), N = 1000,
                      INFO = round(runif(n, 0.5, 1), 3))
  utils::write.table(study, path, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

test_that("the quality check refuses an output that would replace its input", {
  dir <- outputs_dir()
  # PREFIX "<dir>/": the report of study.txt is study.txt, and with the
  # abbreviation "study" the p-value figure is study_P.png
  cases <- list(list(name = "study.txt"), list(name = "study.csv"), list(name = "study.html"),
                list(name = "study_P.png", abbreviation = "study"),
                # a between-study figure is known to clash before the run
                list(name = "boxplots_EFFECT.png", abbreviation = "x",
                     message = "The output '%s' of 'the combined pages' would replace the input"))
  for (case in cases) {
    input <- outputs_study(file.path(dir, case$name))
    before <- unname(tools::md5sum(input))
    script <- outputs_qc_script(file.path(dir, "script.txt"), paste0(dir, "/"),
                                paste(input, case$abbreviation))
    error <- tryCatch(quality_check(script, quiet = TRUE), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error),
                 sprintf(if (is.null(case$message)) "Error while opening '%s' output file." else case$message,
                         input),
                 fixed = TRUE, info = case$name)
    expect_identical(unname(tools::md5sum(input)), before, info = case$name)
    # the reports written before a figure of theirs was refused go too
    expect_identical(sort(list.files(dir)), sort(c(case$name, "script.txt")), info = case$name)
    expect_identical(leftovers(dir), character(0), info = case$name)
    unlink(setdiff(list.files(dir, full.names = TRUE), script))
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

# A tmpfs of `size` KiB, full to the last byte when `fill`; skipped unless
# this runs as root with mount at hand.
full_disk <- function(size = 64, fill = TRUE, env = parent.frame()) {
  skip_on_os("windows")
  skip_if_not(identical(Sys.info()[["effective_user"]], "root"), "mounting needs root")
  skip_if_not(nzchar(Sys.which("mount")))
  disk <- tempfile("small_disk")
  dir.create(disk)
  mounted <- system2("mount", c("-t", "tmpfs", "-o", sprintf("size=%dk", size), "tmpfs", disk),
                     stdout = FALSE, stderr = FALSE) == 0
  if (!mounted) unlink(disk, recursive = TRUE)
  skip_if_not(mounted, "no tmpfs")
  do.call(on.exit, list(bquote({
    system2("umount", .(disk))
    unlink(.(disk), recursive = TRUE)
  }), add = TRUE), envir = env)
  # dd stops at the first write the disk refuses
  if (fill) system2("dd", c("if=/dev/zero", paste0("of=", file.path(disk, "filler")), "bs=1k"),
                    stdout = FALSE, stderr = FALSE)
  disk
}

test_that("pages and images that cannot be written are errors naming the file and the reason", {
  dir <- outputs_dir()
  for (cohort in c("c1", "c2")) {
    dir.create(file.path(dir, cohort))
    outputs_study(file.path(dir, cohort, "study.txt"))
  }
  columns <- readLines(outputs_qc_script(tempfile(), "x", "x"))
  columns <- columns[!grepl("^(PREFIX|PROCESS) ", columns)]
  # reports in two folders: the combined pages go to the working directory,
  # here a full disk
  disk <- full_disk()
  script <- file.path(dir, "two.txt")
  writeLines(c(columns, paste0("PREFIX ", dir, "/c1/qc_"),
               paste("PROCESS", file.path(dir, "c1", "study.txt")),
               paste0("PREFIX ", dir, "/c2/qc_"),
               paste("PROCESS", file.path(dir, "c2", "study.txt"))), script)
  old <- setwd(disk)
  error <- tryCatch(quality_check(script, plots = FALSE, quiet = TRUE), error = function(e) e)
  setwd(old)
  expect_s3_class(error, "talvenor_error")
  expect_match(conditionMessage(error),
               "'(main|menu|boxplots)[.]html' (output )?file: No space left on device$")
  expect_identical(leftovers(disk), character(0))
  expect_identical(list.files(disk), "filler")

  # reports in one folder take the pages: a page that cannot be made is
  # named with its folder
  dir.create(file.path(dir, "c1", "main.html"))
  script <- outputs_qc_script(file.path(dir, "one.txt"), paste0(dir, "/c1/qc_"),
                              file.path(dir, "c1", "study.txt"))
  error <- tryCatch(quality_check(script, plots = FALSE, quiet = TRUE), error = function(e) e)
  expect_s3_class(error, "talvenor_error")
  expect_match(conditionMessage(error),
               sprintf("'%s/c1/main.html' (output )?file: Is a directory$", dir))

  # the graphics device says nothing when its disk is full: the image is
  # found cut short and the reason is asked of the disk
  code <- sprintf(paste("library(talvenor);",
                        "e <- tryCatch(quality_check('%s', combined = FALSE, quiet = TRUE),",
                        "error = function(e) e); cat(class(e)[1], conditionMessage(e))"),
                  script)
  # (Rscript -e would keep the code in a file of the full TMPDIR)
  program <- file.path(dir, "device.R")
  writeLines(code, program)
  rscript <- file.path(R.home("bin"), "Rscript")
  printed <- system2(rscript, shQuote(program), stdout = TRUE, stderr = FALSE,
                     env = paste0("TMPDIR=", disk))
  expect_match(paste(printed, collapse = "\n"), sprintf(
    "^talvenor_error .*Error while writing '%s/c1/qc_study_[^']*[.]png' file: No space left on device$",
    dir))
  expect_identical(leftovers(file.path(dir, "c1")), character(0))
})

test_that("an output folder that cannot take files is named with the system's reason", {
  disk <- full_disk(fill = FALSE)
  system2("mount", c("-o", "remount,ro", disk))
  dir <- outputs_dir()
  study <- file.path(dir, "study.txt")
  writeLines(c("SNP\tP", "a\t0.1"), study)
  script <- file.path(dir, "format.txt")
  for (prefix in c(paste0(disk, "/f_"), paste0(study, "/f_"))) {
    writeLines(c("PVALUE P", paste("PREFIX", prefix), paste("PROCESS", study)), script)
    error <- tryCatch(format_gwas(script, quiet = TRUE), error = function(e) e)
    expect_s3_class(error, "talvenor_error")
    expect_match(conditionMessage(error),
                 ": (Read-only file system|Not a directory)$", info = prefix)
  }
})

# Runs `code` in a new R process and interrupts it once the shell test
# `ready` holds (timeout hands the signal on to the run). NULL when the run
# ended first; what it printed otherwise.
interrupted_run <- function(code, ready) {
  rscript <- file.path(R.home("bin"), "Rscript")
  shell <- paste(
    sprintf("timeout -s INT 120 %s -e %s & run=$!;", shQuote(rscript),
            shQuote(paste(code, "; cat('finished')"))),
    sprintf("for i in $(seq 2000); do %s && break; sleep 0.01; done;", ready),
    "kill -INT $run; wait $run")
  printed <- suppressWarnings(system2("sh", c("-c", shQuote(shell)), stdout = TRUE,
                                      stderr = TRUE))
  if (any(grepl("finished", printed))) NULL else printed
}

test_that("an interrupted run leaves the earlier outputs and no part files", {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")))
  dir <- outputs_dir()
  out <- file.path(dir, "out")
  dir.create(out)
  study <- file.path(dir, "study.txt")
  format_script <- file.path(dir, "format.txt")
  writeLines(c("PVALUE P", "GC ON", paste0("PREFIX ", out, "/f_"), paste("PROCESS", study)),
             format_script)
  qc_script <- outputs_qc_script(file.path(dir, "qc.txt"), paste0(out, "/q_"), study)
  started <- file.path(dir, "started")
  # long enough that the interrupt lands inside the library's passes (once
  # the output is being written), or, in the quality check, once the reports
  # are written and the first figure is drawn
  cases <- list(
    format = list(run = sprintf("format_gwas('%s', quiet = TRUE)", format_script),
                  ready = sprintf("ls %s/*.tmp >/dev/null 2>&1", shQuote(out)),
                  small = function() writeLines(c("SNP\tP", "a\t0.1"), study),
                  large = function() {
                    lines <- sprintf("rs%d\t%.4f", seq_len(4e6), (seq_len(4e6) %% 9973) / 9973)
                    writeLines(c("SNP\tP", lines), study)
                  }),
    quality_check = list(run = sprintf("quality_check('%s', quiet = TRUE)", qc_script),
                         ready = sprintf("find %s -newer %s -name '*.png*' | grep -q .",
                                         shQuote(out), shQuote(started)),
                         small = function() outputs_study(study, n = 300),
                         large = function() outputs_study(study, n = 3e5)))
  interrupted <- 0
  for (name in names(cases)) {
    case <- cases[[name]]
    unlink(list.files(out, full.names = TRUE))
    case$small()
    eval(parse(text = case$run))
    earlier <- tools::md5sum(list.files(out, full.names = TRUE))
    case$large()
    Sys.sleep(1.1)  # file times may count whole seconds
    writeLines("", started)
    printed <- interrupted_run(paste("library(talvenor);", case$run), case$ready)
    if (is.null(printed)) next
    interrupted <- interrupted + 1
    # the library noticed it (the quality check may be drawing by then)
    if (name == "format")
      expect_true(any(grepl("Interrupted", printed)), info = paste(printed, collapse = "\n"))
    expect_identical(tools::md5sum(list.files(out, full.names = TRUE)), earlier, info = name)
    expect_identical(leftovers(dir), character(0), info = name)
  }
  skip_if(interrupted == 0, "every run ended before the interrupt")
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
    # a figure of one input named like a figure of the other: a_b with the
    # p-value column P, and a with the p-value column b_P
    figure = list(function(s) withCallingHandlers(
                    quality_check(s, quiet = TRUE), talvenor_warning = function(w) {
                      # b_P is there to name the figure, not to match a column
                      if (grepl("'b_P' (PVALUE) is not in the header", conditionMessage(w),
                                fixed = TRUE)) invokeRestart("muffleWarning")
                    }),
                  c(columns, prefix, paste("PROCESS", one, "a_b"), "PVALUE b_P",
                    paste("PROCESS", two, "a")),
                  "a_b_P.png"),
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
