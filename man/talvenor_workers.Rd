\name{talvenor_workers}
\alias{talvenor_workers}
\title{Processing the files of a script in parallel}
\description{
  \code{\link{quality_check}}, \code{\link{format_gwas}} and
  \code{\link{annotate_gwas}} take a \code{workers} argument that spreads
  the input files of a script over several worker processes. Each worker
  gets its share of the library's threads (see \code{\link{talvenor_threads}}),
  the results come back in the order of the script, and the combined pages of a quality check are
  written once, at the end, by the calling session.
}
\details{
  \code{workers} may be
  \describe{
    \item{a whole number}{\code{1} (the default) processes the files one
      after the other in the current session. A larger number starts up to
      that many worker processes on this machine with the \pkg{parallel}
      package: forked processes on Unix-alikes, a PSOCK cluster on Windows.
      It is capped at the number of files.}
    \item{a cluster}{made by \code{parallel::makeCluster()}, for example a
      PSOCK cluster over several machines; the caller starts and stops
      it.}
    \item{\code{"future"}}{hands the files to
      \code{future.apply::future_lapply()} under the plan set with
      \code{future::plan()}, so any future backend can run them, including
      those that submit jobs to a cluster scheduler. Needs the suggested
      package \pkg{future.apply}.}
    \item{a future plan}{such as \code{future::multisession} or a
      \code{future::tweak()} of one: the same, with that plan in force for
      the duration of the call only.}
  }
  Workers other than forked ones receive each descriptor in its list form
  (\code{as.list()}) and rebuild it with \code{\link{as_descriptor}}; they
  must have \pkg{talvenor} installed and see the input files under the same
  paths. They work in the caller's working directory when it exists for
  them, so the relative paths of a script keep their meaning.

  Progress: one line per file when it starts and when it finishes, with
  the seconds it took, written with \code{message()} and silenced by
  \code{quiet = TRUE}. Forked workers report as the files start and
  finish; cluster and future workers report when their results come back.
  Messages and warnings raised inside a worker are shown in the calling
  session.

  Errors: a failure of the library is an error of class
  \code{"talvenor_error"} whose message begins with
  \code{while processing 'FILE':} followed by the library's text, and
  whose \code{file} element names the file. With forked workers the files
  already running are allowed to finish, no further file is started, and
  the failure of the earliest file in script order is raised.
  Interrupting (Ctrl-C) stops the library within a fraction of a second
  and closes its files; running forked workers are interrupted too.
}
\seealso{\code{\link{talvenor_main}} for \code{--workers} at the shell.}
\examples{
dir <- tempfile("talvenor")
dir.create(dir)
file.copy(list.files(system.file("extdata", package = "talvenor"), full.names = TRUE), dir)
old <- setwd(dir)

# two processes at once
format_gwas("example_script.txt", workers = 2)

# the same under a future plan, when future.apply is installed
if (requireNamespace("future.apply", quietly = TRUE)) {
  format_gwas("example_script.txt", workers = future::sequential, quiet = TRUE)
}

# failures name the file
writeLines(c("PREFIX out_", "PROCESS absent.txt"), "broken.txt")
tryCatch(format_gwas("broken.txt", quiet = TRUE),
         talvenor_error = function(e) conditionMessage(e))

setwd(old)
unlink(dir, recursive = TRUE)
}
\keyword{utilities}
