\name{sample_common_markers}
\alias{sample_common_markers}
\title{Sample the markers common to several studies}
\description{
Finds the markers that pass a quality filter in every result file of a
script, draws random samples of them, overall and per allele-frequency band,
and writes for each sample a copy of every input file holding only the
sampled markers' lines, as input for a random-effects meta-analysis.
}
\usage{
sample_common_markers(script = NULL, threads = NULL, quiet = FALSE, files = NULL)
}
\arguments{
  \item{script}{name of the script file; each \code{PROCESS} command names one
    study's result file, plain or gzip-compressed.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no progress messages.}
  \item{files}{result files to process instead of a script: a script is
    written for them by \code{\link{write_script}} from their headers (see
    \code{\link{talvenor_script}}). A \code{script} that is not a script (it
    has no \code{PROCESS} line) is taken as a result file the same way.}
}
\details{
A marker passes the filter in a file when its imputation quality (column
\code{IMP_QUALITY}) is at least the \code{IMP} threshold (0.3 by default)
and its allele frequency (column \code{FREQLABEL}) is a number; lines whose
value is the \code{MISSING} text are left out. Identifiers are matched
without regard to letter case, so \code{rs1} and \code{RS1} are one marker;
a marker listed twice in a file is an error. The minor allele frequency of a
marker is its smallest across the files.

The bands are bounded by the two levels of the \code{MAF} command (0.01 and
0.05 by default): below the first level; from the first up to and including
the second; above the second. Each group (all common markers, then each
band) gets a sample of at most 1000 markers, drawn with R's random number
generator, so \code{set.seed()} before the call reproduces it.

The output files are named by the \code{PREFIX} of the last file's block
followed by \code{_ALL_}, \code{_UPTO_0.01_}, \code{_FROM_0.01_UPTO_0.05_}
or \code{_FROM_0.05_} (with the levels in use) and the input file's name.
Each holds the input's header and the sampled markers' lines, unchanged and
in input order, each ended by a line feed; an output whose name ends in
\file{.gz} is written gzip-compressed. A group without markers writes no
files.
}
\value{
Invisibly, a data frame with one row per file written, by group (\code{ALL},
\code{UPTO_0.01}, \dots) and in the order of the \code{PROCESS} commands
within a group: \code{group}, \code{file} (the input), \code{output} (the
file written) and \code{markers} (its data lines, the header not counted).
A file counts as written when it is new or was rewritten by the call. The
markers of each group are on the console too unless \code{quiet = TRUE}.
}
\examples{
dir <- tempfile("sample")
dir.create(dir)
set.seed(1)
for (study in c("a", "b")) {
  freq <- round(runif(50, 0, 0.5), 3)
  writeLines(c("SNP\tEAF\tINFO",
               paste0("rs", 1:50, "\t", freq, "\t", round(runif(50, 0.2, 1), 2))),
             file.path(dir, paste0("study_", study, ".txt")))
}
script <- file.path(dir, "script.txt")
writeLines(c("MARKER SNP", "FREQLABEL EAF", "IMP_QUALITY INFO",
             paste("PREFIX", file.path(dir, "re")),
             paste("PROCESS", file.path(dir, "study_a.txt")),
             paste("PROCESS", file.path(dir, "study_b.txt"))), script)
set.seed(42)
written <- sample_common_markers(script, quiet = TRUE)
written
readLines(written$output[written$group == "ALL"][1], n = 3)
}
