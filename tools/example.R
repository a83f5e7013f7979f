# The main job on the bundled example studies: a quality check of the three
# cohorts, leaving the report set (main.html and per-study reports) in
# output/. Run from anywhere inside a source tree: `Rscript tools/example.R`.
#
# The package is built into a library inside the source tree (lib/) the first
# time, and again whenever a source file is newer than that build, so the job
# always runs the code of this tree and needs nothing installed beforehand.
local({
  arguments <- commandArgs(FALSE)
  self <- sub("^--file=", "", grep("^--file=", arguments, value = TRUE))
  root <- if (length(self) == 1L) {
    normalizePath(file.path(dirname(self), ".."), mustWork = TRUE)
  } else {
    normalizePath(".", mustWork = TRUE)
  }
  library_dir <- file.path(root, "lib")
  installed <- file.path(library_dir, "talvenor", "DESCRIPTION")

  sources <- c(file.path(root, c("DESCRIPTION", "NAMESPACE", "configure")),
               list.files(file.path(root, c("R", "src", "inst", "man")), recursive = TRUE,
                          full.names = TRUE))
  sources <- sources[!grepl("\\.(o|so|dll)$", sources)]
  stale <- !file.exists(installed) ||
    any(file.mtime(sources) > file.mtime(installed), na.rm = TRUE)
  if (stale) {
    dir.create(library_dir, showWarnings = FALSE)
    log <- file.path(library_dir, "install.log")
    # the build happens in a copy, so no object files land in the tree
    build_dir <- tempfile("talvenor-build")
    dir.create(build_dir)
    on.exit(unlink(build_dir, recursive = TRUE), add = TRUE)
    # the whole tree but what builds and runs leave in it (configure and
    # cleanup included, with their modes)
    wanted <- setdiff(list.files(root, all.files = TRUE, no.. = TRUE),
                      c(".git", "lib", "output"))
    file.copy(file.path(root, wanted), build_dir, recursive = TRUE, copy.mode = TRUE)
    unlink(list.files(file.path(build_dir, "src"), pattern = "\\.(o|so|dll)$",
                      recursive = TRUE, full.names = TRUE))
    if (!nzchar(Sys.getenv("MAKEFLAGS"))) {
      cores <- parallel::detectCores()
      Sys.setenv(MAKEFLAGS = paste0("-j", if (is.na(cores)) 2L else cores))
    }
    status <- system2(file.path(R.home("bin"), "R"),
                      c("CMD", "INSTALL", "--no-test-load", paste0("--library=", shQuote(library_dir)),
                        shQuote(build_dir)), stdout = log, stderr = log)
    if (status != 0L) {
      writeLines(utils::tail(readLines(log), 40), con = stderr())
      stop("building the package failed; the whole log is in ", log, call. = FALSE)
    }
  }
  .libPaths(c(library_dir, .libPaths()))

  output <- file.path(root, "output")
  dir.create(output, showWarnings = FALSE)
  examples <- system.file("extdata", package = "talvenor", lib.loc = library_dir)
  invisible(file.copy(list.files(examples, full.names = TRUE), output, overwrite = TRUE))
  old <- setwd(output)
  on.exit(setwd(old), add = TRUE)
  # what each study needs a look at is in its report page's summary box
  result <- suppressWarnings(talvenor::quality_check("example_script.txt", quiet = TRUE))
  cat(normalizePath(attr(result, "main")), "\n", sep = "")
})
