\name{annotate_gwas}
\alias{annotate_gwas}
\title{Annotate GWAS result files with nearby regions}
\description{
Adds to every marker of each result file of a script the names of the
regions (genes, for example) that lie near it, sorted into distance bins.
}
\usage{
annotate_gwas(script = NULL, workers = 1, threads = NULL, quiet = FALSE,
              files = NULL)
}
\arguments{
  \item{script}{name of the script file; each \code{PROCESS} command names one
    input file, plain or gzip-compressed.}
  \item{workers}{how the files are spread over processes: a whole number
    (1 runs them here, one after the other), \code{"future"}, a future plan or
    a cluster from \code{parallel::makeCluster()}.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no progress messages and no summary lines.}
  \item{files}{result files to process instead of a script: a script is
    written for them by \code{\link{write_script}} from their headers (see
    \code{\link{talvenor_script}}).}
}
\details{
The regions come from the file named by \code{REGIONS_FILE}, one region a
line, in the columns named by \code{REGION_NAME}, \code{REGION_CHR},
\code{REGION_START} and \code{REGION_END}; start and end are inclusive base
positions. The distances are the numbers of \code{REGIONS_DEVIATION}
(by default 0, 100000 and 250000). For a marker at position \eqn{p} and
distances \eqn{d_1 < d_2 < \dots}{d1 < d2 < ...}, bin \eqn{i} holds the
regions on the marker's chromosome that overlap the window from
\eqn{p - d_i}{p - di} to \eqn{p + d_i}{p + di} but not the window of any
smaller distance. The bins are headed \code{IN} for the distance 0 and
\code{+/-d} otherwise; names in one bin are joined by \code{","} (by
\code{";"} when the input is comma-separated), and an empty bin is
\code{NA}. Chromosome names are compared exactly, case included.

Without \code{REGIONS_APPEND ON} each output line holds the marker,
chromosome and position columns and the bins; with it, the whole input line
followed by the bins. With \code{MAP_FILE}, the chromosome and position of
each marker are taken from that map (columns \code{MAP_MARKER},
\code{MAP_CHR}, \code{MAP_POSITION}; markers matched ignoring case), written
after the marker, one output line for each listing of the marker in the
map; a marker missing from the map gets \code{NA} everywhere.

The input, regions and map files may be plain or gzip-compressed. Each
output file is named by the \code{PREFIX} of the script followed by the
input file's name; an output whose name ends in \file{.gz} is written
gzip-compressed.
}
\value{
Invisibly, a data frame with one row per \code{PROCESS} command, in script
order: \code{file} (the input), \code{output} (the file written) and
\code{lines_written} (its data lines, the header not counted). The same
count is on the console after each file unless \code{quiet = TRUE}.
}
\examples{
dir <- tempfile("annotate")
dir.create(dir)
writeLines(c("GENE\tCHROM\tSTART\tEND",
             "G1\t1\t1000\t5000",
             "G2\t1\t60000\t90000",
             "G3\t2\t100\t200"), file.path(dir, "genes.txt"))
writeLines(c("SNP\tCHR\tPOS\tP",
             "rs1\t1\t2000\t0.01",
             "rs2\t1\t150000\t0.5",
             "rs3\t3\t100\t0.2"), file.path(dir, "study.txt"))
script <- file.path(dir, "script.txt")
writeLines(c("MARKER SNP", "CHR CHR", "POSITION POS",
             paste("REGIONS_FILE", file.path(dir, "genes.txt")),
             "REGION_NAME GENE", "REGION_CHR CHROM",
             "REGION_START START", "REGION_END END",
             paste0("PREFIX ", file.path(dir, "annotated_")),
             paste("PROCESS", file.path(dir, "study.txt"))), script)
annotated <- annotate_gwas(script, quiet = TRUE)
annotated
readLines(annotated$output)
unlink(dir, recursive = TRUE)
}
