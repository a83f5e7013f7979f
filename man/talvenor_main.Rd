\name{talvenor_main}
\alias{talvenor_main}
\title{The talvenor shell command}
\description{
  Runs one command of the \command{talvenor} shell program, which ships in
  the package as \file{bin/talvenor}: \code{qc}, \code{format},
  \code{annotate}, \code{independent}, \code{sample}, \code{harmonize} and
  \code{harmonize-by-position}. The program is a small Rscript file that
  calls this function with its command-line arguments and exits with the
  status it returns; calling it from R runs the same command in the current
  session.
}
\usage{
talvenor_main(args = commandArgs(trailingOnly = TRUE))
}
\arguments{
  \item{args}{a character vector: the command name, then its options and
    arguments, as typed after \command{talvenor} in the shell.}
}
\details{
  The commands and the functions they call:
  \tabular{ll}{
    \code{qc [options] SCRIPT} \tab \code{\link{quality_check}} \cr
    \code{format [options] SCRIPT} \tab \code{\link{format_gwas}} \cr
    \code{annotate [options] SCRIPT} \tab \code{\link{annotate_gwas}} \cr
    \code{independent [options] SCRIPT} \tab \code{\link{select_independent}} \cr
    \code{sample [options] SCRIPT} \tab \code{\link{sample_common_markers}} \cr
    \code{harmonize --input --output --vcf --chr --id --alleles} \tab
      \code{\link{harmonize_gwas}} \cr
    \code{harmonize-by-position --input --output --vcf --id --chr --pos --alleles} \tab
      \code{\link{harmonize_gwas_by_position}} \cr
  }
  \code{talvenor COMMAND --help} lists the options of a command; they are
  named after the arguments of its function (\code{--no-plots} is
  \code{plots = FALSE}, \code{--vcf-alleles} is \code{vcf_alleles = TRUE},
  \code{--alleles REF,ALT} gives the two allele columns). Options take
  their value as \code{--name value} or \code{--name=value}. \code{--sep}
  accepts \code{tab}, \code{comma}, \code{semicolon}, \code{space} or one
  character. \code{--workers N} (\code{qc}, \code{format},
  \code{annotate}) processes N files at once in worker processes;
  \code{--workers future} uses the future plan that the environment
  variable \env{R_FUTURE_PLAN} names (see \link{talvenor_workers}).
  \code{--quiet} silences the progress lines.

  To call the program by name, link it into a directory on the
  \env{PATH}, for example
  \preformatted{ln -s "$(Rscript -e 'cat(system.file("bin", "talvenor", package = "talvenor"))')" ~/bin/talvenor}
}
\value{
  The exit status, invisibly: 0 on success (and for \code{--help} and
  \code{--version}); 1 when the operation failed, after writing the
  library's message to standard error; 2 for a mistake on the command line
  (an unknown command or option, a missing or absent script, a missing
  value), after writing one line and a usage hint to standard error; 130
  when the run was interrupted.
}
\seealso{\link{talvenor_workers} for many files at once.}
\examples{
talvenor_main("--help")
talvenor_main(c("format", "--help"))

# a mistake on the command line gives status 2
status <- talvenor_main(c("format", "no-such-script.txt"))
status

# format the bundled example cohorts
dir <- tempfile("talvenor")
dir.create(dir)
file.copy(list.files(system.file("extdata", package = "talvenor"), full.names = TRUE), dir)
old <- setwd(dir)
status <- talvenor_main(c("format", "--quiet", "example_script.txt"))
list.files(pattern = "^qc_")
setwd(old)
unlink(dir, recursive = TRUE)
}
\keyword{utilities}
