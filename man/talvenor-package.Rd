\name{talvenor-package}
\alias{talvenor-package}
\alias{talvenor}
\docType{package}
\title{Quality control and processing of GWAS summary statistics}
\description{
Checks and processes genome-wide association result files (plain or gzip,
one row per marker, often tens of millions of rows) with a streaming C++
library: a quality check with text, CSV and HTML reports and plots,
formatting with genomic-control correction, annotation with nearby regions,
harmonization against a reference VCF, LD-based selection of independent
markers and sampling of markers common to several studies.
}
\details{
A run is described by a script (\code{\link{talvenor_script}});
\code{\link{write_script}} writes one from the headers of the files of
common tools, and every operation accepts result files in place of a script.
\code{\link{check_script}} shows what a script will do, and runs first in
every operation.

\tabular{ll}{
\code{\link{quality_check}} \tab per-file reports, plots and the combined pages \cr
\code{\link{format_gwas}} \tab renamed, reordered, genomic-control corrected copies \cr
\code{\link{annotate_gwas}} \tab nearby regions by distance bins \cr
\code{\link{harmonize_gwas}}, \code{\link{harmonize_gwas_by_position}} \tab against a reference VCF \cr
\code{\link{select_independent}} \tab markers independent by LD \cr
\code{\link{sample_common_markers}} \tab markers common to several studies \cr
\code{\link{talvenor_main}} \tab the shell command \code{talvenor} \cr
}

After each file a summary line is printed with \code{message()}
(\code{quiet = TRUE} silences it) and the same figures are columns of the
result. Findings that need a look are warnings of class
\code{talvenor_warning}, once each; failures are errors of class
\code{talvenor_error} whose message is one line (the cause, the file and
the system's reason) and whose element \code{trace} holds the library's
whole text.
}
\seealso{\code{vignette("talvenor")}}
\examples{
extdata <- system.file("extdata", package = "talvenor")
list.files(extdata)
}
\keyword{package}
