\name{talvenor_threads}
\alias{talvenor_threads}
\alias{TALVENOR_THREADS}
\title{Threads of the library}
\description{
  Every operation (\code{\link{quality_check}}, \code{\link{format_gwas}},
  \code{\link{annotate_gwas}}, \code{\link{harmonize_gwas}},
  \code{\link{harmonize_gwas_by_position}}, \code{\link{align_alleles}},
  \code{\link{select_independent}},
  \code{\link{sample_common_markers}}) may use several threads for one file.
  The results are the same, byte for byte, for every thread count; only
  the time changes.
}
\details{
  The count is the first of these that is set:
  \enumerate{
    \item the \code{threads} argument of the call;
    \item \code{options(talvenor.threads = N)};
    \item the environment variable \env{TALVENOR_THREADS};
    \item half the logical cores of the machine (at least 1), and at most
      2 when \env{_R_CHECK_LIMIT_CORES_} is set, as under
      \code{R CMD check}.
  }
  Each must be a whole number of at least 1. With \code{threads = 1} the
  library starts no thread. With \code{workers = k} (see
  \code{\link{talvenor_workers}}), each of the \code{k} workers gets
  \code{max(1, threads \%/\% k)} threads, so that files processed at once
  do not oversubscribe the machine. The count covers the compression of an
  output whose name ends in \file{.gz} too: its compressors take most of
  the threads and the pass that feeds them the rest, since packing is most
  of that work. At the shell, every command takes \code{--threads N}.

  Interrupting (Ctrl-C) stops every thread within a fraction of a second.
}
\seealso{\code{\link{talvenor_workers}}, \code{\link{talvenor_main}}.}
\examples{
old <- options(talvenor.threads = 2)
getOption("talvenor.threads")
options(old)
}
\keyword{utilities}
