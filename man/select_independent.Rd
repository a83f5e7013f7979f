\name{select_independent}
\alias{select_independent}
\title{Select markers that are independent by linkage disequilibrium}
\description{
Keeps, per chromosome of each result file of a script, a set of markers that
are not in linkage disequilibrium (LD) with each other, preferring the
smallest p-values, and writes their lines unchanged.
}
\usage{
select_independent(script = NULL, threads = NULL, quiet = FALSE, files = NULL)
}
\arguments{
  \item{script}{name of the script file; each \code{PROCESS} command names one
    input file, plain or gzip-compressed.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no progress messages and no per-chromosome
    counts on the console.}
  \item{files}{result files to process instead of a script: a script is
    written for them by \code{\link{write_script}} from their headers (see
    \code{\link{talvenor_script}}).}
}
\details{
The markers are read from the columns named by \code{MARKER}, \code{CHR} and
\code{PVALUE}; lines whose p-value is the \code{MISSING} text (\code{NA} by
default) or not a number are left out. A marker listed twice on one
chromosome is an error.

The LD files are given per chromosome with \code{LD_FILE <chromosome> <path>},
the chromosome written as in the input's chromosome column. An LD file holds
pairs of markers and their LD value. Without \code{LD_MARKER} and
\code{LD_VALUE} commands it has no header and three columns (first marker,
second marker, value) with one separator throughout; with them, its header
names the columns. A pair counts as in LD when its value is at or above the
threshold of the \code{LD} command (0.3 by default), within a relative
tolerance of about \eqn{10^{-8}}{1e-8}.

For each chromosome with an LD file the selection repeatedly keeps the marker
with the smallest p-value (of equal p-values, the one whose name sorts first
byte by byte) and drops every marker in LD with it, until none remain.
Chromosomes without an LD file keep all their markers.

The output file is named by the \code{PREFIX} of the script followed by the
input file's name and holds the header and the kept lines in input order,
each ended by a line feed; an output whose name ends in \file{.gz} is
written gzip-compressed.
}
\value{
Invisibly, a data frame with one row per file and chromosome (in byte order
of the chromosome names): \code{file} (the input), \code{output} (the file
written), \code{chromosome}, \code{before} (markers read) and \code{after}
(markers kept).
}
\examples{
dir <- tempfile("select")
dir.create(dir)
writeLines(c("SNP\tCHR\tP",
             "rs1\t1\t1e-8",
             "rs2\t1\t1e-5",
             "rs3\t1\t0.01",
             "rs4\t2\t0.5"), file.path(dir, "study.txt"))
writeLines(c("rs1 rs2 0.9", "rs2 rs3 0.9"), file.path(dir, "ld_chr1.txt"))
script <- file.path(dir, "script.txt")
writeLines(c("MARKER SNP", "PVALUE P", "LD 0.3",
             paste("LD_FILE 1", file.path(dir, "ld_chr1.txt")),
             paste("PREFIX", file.path(dir, "independent_")),
             paste("PROCESS", file.path(dir, "study.txt"))), script)
counts <- select_independent(script, quiet = TRUE)
counts
readLines(file.path(dir, "independent_study.txt"))
}
