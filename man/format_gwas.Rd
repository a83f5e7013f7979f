\name{format_gwas}
\alias{format_gwas}
\title{Format GWAS result files}
\description{
Rewrites every result file of a script as a tab-separated file with new
column names and order, genomic-control corrected standard errors and
p-values, the effective sample size and the high-quality filter.
}
\usage{
format_gwas(script = NULL, workers = 1, threads = NULL, quiet = FALSE,
            files = NULL)
}
\arguments{
  \item{script}{name of the script file; each \code{PROCESS} command names one
    input file, plain or gzip-compressed.}
  \item{workers}{how the files are spread over processes; 1 formats them one
    after the other here. See \code{\link{talvenor_workers}} for the other
    choices.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no progress messages.}
  \item{files}{result files to process instead of a script: a script is
    written for them by \code{\link{write_script}} from their headers (see
    \code{\link{talvenor_script}}). A \code{script} that is not a script (it
    has no \code{PROCESS} line) is taken as a result file the same way.}
}
\details{
Each output file is named by the \code{PREFIX} of the script followed by the
input file's name, extension included; an input named \file{study.txt.gz}
gives a gzip-compressed output \file{PREFIXstudy.txt.gz}.

Every input column is copied unchanged (fields trimmed of blanks and tabs),
under its new name when \code{RENAME} gives one. With \code{ORDER ON} the
columns follow the listed order (unlisted ones after them), or are sorted
by name when the list is empty.

With \code{GENOMICCONTROL ON} the inflation factor lambda is estimated from
the file as the median of the chi-square statistics of the p-values divided
by \code{qchisq(0.5, 1, lower.tail = FALSE)}; \code{GENOMICCONTROL} followed
by a number uses that number. Columns named after the standard error and the
p-value with the suffix \code{_gc} hold \code{se * sqrt(lambda)} and
\code{pchisq(qchisq(p, 1, lower.tail = FALSE) / lambda, 1, lower.tail = FALSE)}
(the inputs themselves when lambda is not above 1). When both sample size
and imputation quality are present, a column with the suffix
\code{_effective} holds their product. Computed numbers are written with 15
significant digits; values that do not parse give \code{NA}.

The \code{HQ_SNP} thresholds (by default 0.01 and 0.3) keep only the markers
whose minor allele frequency and imputation quality are above them, in the
estimation as in the output; a threshold of 0 turns its filter off.
}
\value{
Invisibly, a data frame with one row per file: \code{file} (the path given
in the script), \code{lambda} (\code{NA} when genomic control is off,
\code{NaN} when no p-value could be used), \code{lambda_seconds},
\code{lambda_pvalues} and \code{lambda_lines} (elapsed seconds, p-values
used and data lines read by the estimation; \code{NA} when lambda was not
estimated), \code{seconds} (elapsed seconds of the output pass),
\code{lines_written} and \code{lines_read}.
}
\examples{
dir <- tempfile("format")
dir.create(dir)
input <- file.path(dir, "study.txt")
set.seed(1)
n <- 200
writeLines(c("SNP\tP\tSE\tFREQ\tN\tQUAL",
             sprintf("rs\%d\t\%.4g\t\%.3f\t\%.3f\t\%d\t\%.2f", 1:n, runif(n),
                     runif(n, 0.01, 0.1), runif(n, 0.02, 0.98), 1000L,
                     runif(n, 0.4, 1))), input)
script <- file.path(dir, "script.txt")
writeLines(c("MARKER SNP", "PVALUE P", "STDERR SE", "FREQLABEL FREQ", "N N",
             "IMP_QUALITY QUAL", "GENOMICCONTROL ON",
             paste0("PREFIX ", file.path(dir, "formatted_")),
             paste("PROCESS", input)), script)
result <- format_gwas(script, quiet = TRUE)
result
head(readLines(file.path(dir, "formatted_study.txt")), 3)
unlink(dir, recursive = TRUE)
}
\seealso{\code{\link{read_script}} for the script language, \code{\link{talvenor_workers}}.}
