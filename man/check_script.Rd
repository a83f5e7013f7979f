\name{check_script}
\alias{check_script}
\alias{talvenor_warning}
\title{Check a script against the headers of its files}
\description{
Reads a script the way the operations read it and compares it with the
header of every file it processes, before any work: which header column each
column keyword matched, which declared columns the header lacks, lines whose
first word looks like a command but is none (with the closest command),
commands short of an argument, settings the operation does not use (a column
keyword the operation does not read is no mistake: one script may serve them
all), inputs
that cannot be read and \code{PREFIX} folders that cannot be written.
}
\usage{
check_script(script, operation = "qc", quiet = FALSE)
}
\arguments{
  \item{script}{name of the script file.}
  \item{operation}{the operation the script is meant for: \code{"qc"},
    \code{"format"}, \code{"annotate"}, \code{"independent"} or
    \code{"sample"} (or the function's name, such as \code{"quality_check"}).}
  \item{quiet}{if \code{TRUE}, nothing is printed.}
}
\details{
Every operation (\code{\link{quality_check}}, \code{\link{format_gwas}},
\code{\link{annotate_gwas}}, \code{\link{select_independent}},
\code{\link{sample_common_markers}}) and its shell command runs this check
first: an input that cannot be read or an output folder that cannot be
written is an error of class \code{talvenor_error} before any file is read;
every other finding is a warning of class \code{talvenor_warning}, raised
once per finding and file. \code{suppressWarnings()} silences them;
\code{quiet = TRUE} does not, it only silences the console lines.

At the shell: \code{talvenor check [--operation OP] SCRIPT} prints the same
and exits with status 1 when an input or output problem was found.
}
\value{
Invisibly, an object of class \code{talvenor_script_check}: a list with
\code{script}, \code{operation}, \code{files} (per file: \code{file},
\code{columns}, a data frame of \code{keyword}, \code{column} looked for,
\code{found} header column or \code{NA} and \code{declared}, and
\code{unmatched}, the header columns no keyword took) and \code{problems}, a
data frame of \code{file}, \code{line}, \code{severity} (\code{"error"} or
\code{"warning"}) and \code{text}.
}
\seealso{\code{\link{talvenor_script}}, \code{\link{write_script}}}
\examples{
dir <- tempfile("check")
dir.create(dir)
writeLines(c("SNP\tP", "rs1\t0.5"), file.path(dir, "study.txt"))
writeLines(c("GENOMIC_CONTROL ON", "Marker SNP", "PVALUE PVAL",
             paste0("PREFIX ", dir, "/qc_"), paste("PROCESS", file.path(dir, "study.txt"))),
           file.path(dir, "script.txt"))
check <- check_script(file.path(dir, "script.txt"), "qc")
check$problems$text
}
