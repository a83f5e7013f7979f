# The shell command: talvenor_main() in this process, and the installed
# script run by Rscript.

test_that("bad usage gives one line, a usage hint and status 2", {
  script <- tempfile(fileext = ".txt")
  writeLines("PROCESS x.txt", script)
  cases <- list(
    list(args = character(), message = "talvenor: missing COMMAND"),
    list(args = "bogus", message = "talvenor: unknown command 'bogus'"),
    list(args = "--bogus", message = "talvenor: unknown option '--bogus'"),
    list(args = c("help", "bogus"), message = "talvenor: unknown command 'bogus'"),
    list(args = "qc", message = "talvenor qc: missing SCRIPT argument"),
    list(args = c("format", "no/such/script.txt"),
         message = "talvenor format: script 'no/such/script.txt' does not exist"),
    list(args = c("annotate", tempdir()),
         message = sprintf("talvenor annotate: script '%s' is a directory", tempdir())),
    list(args = c("qc", "--frob", script), message = "talvenor qc: unknown option '--frob'"),
    list(args = c("qc", "-f", script), message = "talvenor qc: unknown option '-f'"),
    list(args = c("independent", "--workers", "2", script),
         message = "talvenor independent: unknown option '--workers'"),
    list(args = c("qc", script, "extra"), message = "talvenor qc: result file 'extra' does not exist"),
    list(args = c("qc", script, "--workers"),
         message = "talvenor qc: option '--workers' needs a value (N)"),
    list(args = c("format", "--workers", "0", script),
         message = "talvenor format: --workers needs a whole number of at least 1 or 'future', not '0'"),
    list(args = c("format", "--quiet=yes", script),
         message = "talvenor format: option '--quiet' takes no value"),
    list(args = c("harmonize", "--input", "a", "--output", "b", "--vcf", "c", "--chr", "CHR",
                  "--id", "SNP"),
         message = "talvenor harmonize: missing option '--alleles COL1,COL2'"),
    list(args = c("harmonize-by-position", "--alleles", "A1"),
         message = "talvenor harmonize-by-position: --alleles needs two column names separated by a comma, not 'A1'"),
    list(args = c("harmonize", "--sep", "tabs"),
         message = "talvenor harmonize: --sep needs tab, comma, semicolon, space or a single character, not 'tabs'"))
  for (case in cases) {
    run <- main_in_process(case$args)
    label <- paste(case$args, collapse = " ")
    expect_identical(run$status, 2L, label = label)
    expect_length(run$stderr, 2)
    expect_identical(run$stderr[1], case$message, label = label)
    expect_match(run$stderr[2], "^(Usage: talvenor|Run 'talvenor --help')", label = label)
    expect_length(run$stdout, 0)
  }
})

test_that("every command has a help page on stdout naming its options", {
  commands <- talvenor:::cli_commands()
  for (name in names(commands)) {
    for (args in list(c(name, "--help"), c("help", name), c(name, "--input", "x", "-h"))) {
      run <- main_in_process(args)
      expect_identical(run$status, 0L)
      expect_match(run$stdout[1], paste0("^Usage: talvenor ", name, " "))
      options <- vapply(commands[[name]]$options, `[[`, "", "name")
      for (option in options) expect_true(any(grepl(paste0("--", option, "\\b"), run$stdout)))
      expect_length(run$stderr, 0)
    }
  }
  run <- main_in_process("--help")
  expect_identical(run$status, 0L)
  for (name in names(commands)) expect_true(any(grepl(paste0("^  ", name, " "), run$stdout)))
  expect_identical(main_in_process("--version")$stdout,
                   paste("talvenor", packageVersion("talvenor")))
})

test_that("options become the arguments of the R functions", {
  commands <- talvenor:::cli_commands()
  parse <- function(name, ...) talvenor:::cli_parse(name, commands[[name]], c(...))$values
  script <- tempfile(fileext = ".txt")
  writeLines("PROCESS x.txt", script)
  expect_identical(parse("qc", script), list(script = script))
  expect_identical(
    parse("qc", "--no-plots", "--workers=3", script, "--no-combined", "--resources", "res",
          "--quiet"),
    list(script = script, plots = FALSE, workers = 3L, combined = FALSE, resources = "res",
         quiet = TRUE))
  expect_identical(parse("qc", "--reference", "panel.vcf.gz", script),
                   list(script = script, reference = "panel.vcf.gz"))
  expect_identical(parse("format", "--workers", "future", "--", script),
                   list(script = script, workers = "future"))
  expect_identical(
    parse("harmonize", "--input", "in.txt", "--output=out.txt", "--vcf", "ref.vcf.gz",
          "--chr", "CHR", "--id", "SNP", "--alleles", "REF,ALT", "--sep", "comma",
          "--vcf-alleles", "--drop", "--gzip"),
    list(input = "in.txt", output = "out.txt", vcf = "ref.vcf.gz", chr = "CHR", id = "SNP",
         alleles = c("REF", "ALT"), sep = ",", vcf_alleles = TRUE, drop = TRUE, gzip = TRUE))
  expect_identical(
    parse("harmonize-by-position", "--input", "i", "--output", "o", "--vcf", "v", "--id", "ID",
          "--chr", "C", "--pos", "P", "--alleles", "A1,A2", "--flip", "--sep", "|"),
    list(input = "i", output = "o", vcf = "v", id = "ID", chr = "C", pos = "P",
         alleles = c("A1", "A2"), flip = TRUE, sep = "|"))
  # every option names a parameter of the function it feeds
  for (name in names(commands)) {
    fun <- commands[[name]]$fun
    if (!cli_has_operation(fun)) next
    parameters <- vapply(commands[[name]]$options, `[[`, "", "parameter")
    if (commands[[name]]$script) parameters <- c("script", parameters)
    expect_true(all(parameters %in% names(formals(get(fun, asNamespace("talvenor"))))),
                label = name)
  }
})

test_that("the installed script is executable and keeps R tracebacks off the terminal", {
  script <- system.file("bin", "talvenor", package = "talvenor")
  expect_true(nzchar(script))
  skip_on_os("windows")
  expect_identical(unname(file.access(script, 1)), 0L)
  run <- run_talvenor(c("qc", "missing-script.txt"))
  expect_identical(run$status, 2L)
  expect_identical(run$stderr, c(
    "talvenor qc: script 'missing-script.txt' does not exist",
    "Usage: talvenor qc [options] SCRIPT | FILE... (see 'talvenor qc --help')"))
  run <- run_talvenor("--help")
  expect_identical(run$status, 0L)
  expect_match(run$stdout[1], "^Usage: talvenor COMMAND")
})

test_that("the script runs an operation: status 0, or 1 with the library's message", {
  skip_if_not(cli_has_operation("format_gwas"))
  dir <- cli_example_dir()
  run <- run_talvenor(c("format", "--workers", "2", "example_script.txt"))
  expect_identical(run$status, 0L)
  expect_true(all(file.exists(c("qc_study1.txt.gz", "qc_study2.txt.gz", "qc_study3.txt.gz"))))
  expect_true(any(grepl("^talvenor: study3.txt.gz done in [0-9.]+ s$", run$stderr)))
  expect_identical(run_talvenor(c("format", "--quiet", "example_script.txt"))$stderr,
                   character())

  writeLines(c("PREFIX out_", "PROCESS absent.txt"), "absent_script.txt")
  run <- run_talvenor(c("format", "--quiet", "absent_script.txt"))
  expect_identical(run$status, 1L)
  expect_identical(run$stderr,
                   "talvenor format: cannot read input 'absent.txt': No such file or directory")
  expect_false(any(grepl("Traceback|Execution halted|^Error in |^Error:", run$stderr)))
  expect_length(run$stdout, 0)
})

test_that("an interrupt stops a long run: status 130, the earlier outputs kept, no part files", {
  skip_if_not(cli_has_operation("format_gwas"))
  skip_on_os("windows")
  dir <- cli_example_dir()
  # 1,200,000 lines of gzip input take the library a few seconds (300,000
  # took less than a second once gzip was read and written on threads)
  connection <- gzfile("study1.txt.gz")
  lines <- readLines(connection)
  close(connection)
  connection <- gzfile("long1.txt.gz", "w", compression = 1)
  writeLines(lines[1], connection)
  for (i in 1:300) writeLines(lines[-1], connection)
  close(connection)
  file.copy("long1.txt.gz", "long2.txt.gz")
  script <- readLines("example_script.txt")
  writeLines(c(script[!startsWith(script, "PROCESS")], "PREFIX out_",
               "PROCESS long1.txt.gz", "PROCESS long2.txt.gz"), "long_script.txt")
  program <- system.file("bin", "talvenor", package = "talvenor")
  rscript <- file.path(R.home("bin"), "Rscript")
  outputs <- c("out_long1.txt.gz", "out_long2.txt.gz")
  part_files <- function() list.files(pattern = "^out_.*[.]tmp$", all.files = TRUE)
  interrupted <- 0
  for (workers in c("1", "2")) {
    unlink(c("pid", "status", "err.txt", list.files(pattern = "^out_")))
    # the results of an earlier run
    for (output in outputs) writeLines(paste("earlier", output), output)
    earlier <- tools::md5sum(outputs)
    system2("sh", c("-c", shQuote(sprintf(
      "%s %s format --workers %s long_script.txt 2> err.txt & echo $! > pid; wait $!; echo $? > status",
      shQuote(rscript), shQuote(program), workers))), wait = FALSE)
    wait_for <- function(ready, seconds) {
      deadline <- Sys.time() + seconds
      while (!ready() && Sys.time() < deadline) Sys.sleep(0.01)
      ready()
    }
    # the signal goes in while an output is being written
    wait_for(function() length(part_files()) > 0 || file.exists("status"), 30)
    tools::pskill(as.integer(readLines("pid")), tools::SIGINT)
    expect_true(wait_for(function() file.exists("status") && length(readLines("status")) == 1, 10))
    status <- as.integer(readLines("status"))
    errors <- readLines("err.txt")
    # a machine fast enough to finish before the signal proves nothing
    if (status == 0L) next
    interrupted <- interrupted + 1
    expect_identical(status, 130L, label = paste("workers", workers))
    # the library itself noticed the interrupt, not R after the file was done
    if (workers == "1") expect_true(any(grepl("Interrupted by the user.", errors, fixed = TRUE)))
    expect_false(any(grepl("Traceback|Execution halted", errors)))
    # also the forked workers removed what they had written
    expect_identical(tools::md5sum(outputs), earlier, label = paste("workers", workers))
    expect_identical(part_files(), character(0), label = paste("workers", workers))
  }
  skip_if(interrupted == 0, "the runs ended before the interrupt arrived")
})

test_that("harmonize commands write what the R functions write", {
  skip_if_not(cli_has_operation("harmonize_gwas") &&
                cli_has_operation("harmonize_gwas_by_position"))
  dir <- cli_example_dir()
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               "1\t100\trs1\tG\tA\t.\tPASS\tVT=SNP",
               "1\t200\trs2\tAT\tA\t.\tPASS\tVT=INDEL",
               "2\t300\trs3\tC\tT\t.\tPASS\tVT=SNP"), "panel.vcf")
  writeLines(c("SNP,CHR,POS,A1,A2,P",
               "rs1,1,100,A,G,0.01",
               "1:200:D,1,200,AT,A,0.2",
               "rs3,2,300,G,A,0.3",
               "rs9,1,500,C,T,0.5"), "study.csv")
  run <- main_in_process(c("harmonize", "--input", "study.csv", "--output", "cli.txt",
                           "--vcf", "panel.vcf", "--chr", "CHR", "--id", "SNP",
                           "--alleles", "A2,A1", "--sep", "comma", "--drop"))
  expect_identical(run$status, 0L)
  harmonize_gwas("study.csv", "r.txt", "panel.vcf", chr = "CHR", id = "SNP",
                 alleles = c("A2", "A1"), sep = ",", drop = TRUE, quiet = TRUE)
  expect_identical(readLines("cli.txt"), readLines("r.txt"))
  expect_identical(readLines("cli.txt.log"), readLines("r.txt.log"))

  run <- main_in_process(c("harmonize-by-position", "--input=study.csv", "--output=pos.txt",
                           "--vcf=panel.vcf", "--id=SNP", "--chr=CHR", "--pos=POS",
                           "--alleles=A1,A2", "--flip", "--sep=,", "--gzip"))
  expect_identical(run$status, 0L)
  harmonize_gwas_by_position("study.csv", "rpos.txt", "panel.vcf", id = "SNP", chr = "CHR",
                             pos = "POS", alleles = c("A1", "A2"), flip = TRUE, sep = ",",
                             gzip = TRUE, quiet = TRUE)
  read_gz <- function(path) {
    connection <- gzfile(path)
    on.exit(close(connection))
    readLines(connection)
  }
  # --gzip names the output with .gz and its log after it
  expect_false(file.exists("pos.txt"))
  expect_identical(read_gz("pos.txt.gz"), read_gz("rpos.txt.gz"))
  expect_identical(read_gz("pos.txt.log.gz"), read_gz("rpos.txt.log.gz"))

  # a failure of the library: status 1, its message, no output
  run <- main_in_process(c("harmonize", "--input", "absent.csv", "--output", "x.txt",
                           "--vcf", "panel.vcf", "--chr", "CHR", "--id", "SNP",
                           "--alleles", "A2,A1"))
  expect_identical(run$status, 1L)
  expect_match(run$stderr[1], "^talvenor harmonize: ")
  expect_true(any(grepl("absent.csv", run$stderr, fixed = TRUE)))
})
