\name{talvenor_script}
\alias{talvenor_script}
\title{The script language of talvenor}
\description{
Every operation is driven by a script: a text file of commands, one a line,
that names the columns of the input files, sets thresholds and options, and
ends each file's block with \code{PROCESS file}. Settings are sticky:
\code{PROCESS} takes a copy of everything set so far, and later lines change
only the files processed after them.
}
\details{
Words are separated by spaces or tabs. Commands are upper case and compared
exactly; value keywords (\code{ON}, \code{TAB}, ...) in any case. The library
ignores a line whose first word is no command (a \code{#} comment, a typo)
and a command short of an argument; \code{\link{check_script}}, which every
operation runs first, warns of both. A number list ends at the first word
that begins with \code{#}. \code{\link{write_script}} writes a script from
the headers of result files.

The operations: \code{qc} \code{\link{quality_check}}, \code{format}
\code{\link{format_gwas}}, \code{annotate} \code{\link{annotate_gwas}},
\code{independent} \code{\link{select_independent}}, \code{sample}
\code{\link{sample_common_markers}}.

\subsection{Input columns}{
The default of each is a column whose header is the keyword itself (compared
without case unless \code{CASESENSITIVE ON}).
\tabular{lll}{
\strong{Command} \tab \strong{Arguments} \tab \strong{Meaning; operations} \cr
\code{MARKER} \tab column \tab marker identifier; all \cr
\code{ALLELE} \tab column1 column2 \tab effect and other allele (default \code{ALLELE1}, \code{ALLELE2}); qc, format \cr
\code{CHR} \tab column \tab chromosome; qc, format, annotate, independent \cr
\code{POSITION} \tab column \tab position; qc, format, annotate \cr
\code{STRAND} \tab column \tab strand; qc, format \cr
\code{EFFECT} \tab column \tab effect size (log scale); qc, format \cr
\code{N} \tab column \tab sample size; qc, format \cr
\code{IMPUTED}, \code{USED_FOR_IMP} \tab column \tab imputed and used-for-imputation flags; qc, format \cr
\code{AVPOSTPROB} \tab column \tab average posterior probability; qc, format \cr
\code{PVALUE} \tab column [low high] \tab p-value and its plausible range (default 0 1); qc, format, independent \cr
\code{LOG10_PVALUE} \tab column \tab a column of -log10 p-values (REGENIE's \code{LOG10P}), read as the p-values (no default column); qc \cr
\code{STDERR} \tab column [low high] \tab standard error (range 0 100000); qc, format \cr
\code{FREQLABEL} \tab column [low high] \tab allele frequency (range 0 1); qc, format, sample \cr
\code{HWE_PVAL}, \code{CALLRATE} \tab column [low high] \tab Hardy-Weinberg p-value, call rate (range 0 1); qc, format \cr
\code{IMP_QUALITY} \tab column [low high] \tab imputation quality (range 0 1.5); qc, format, sample \cr
}
}

\subsection{Thresholds and options}{
\tabular{lll}{
\strong{Command} \tab \strong{Arguments} \tab \strong{Meaning (default); operations} \cr
\code{PREFIX} \tab text \tab prefix of the output names, may hold a folder (required); all \cr
\code{REFERENCE} \tab file \tab reference panel VCF (plain or gzip, \code{INFO/AF}) to match every marker against by chromosome, position and alleles (none); qc \cr
\code{SEPARATOR} \tab \code{COMMA}, \code{SEMICOLON}, \code{TAB}, \code{WHITESPACE} \tab field separator (detected); all \cr
\code{MISSING} \tab text \tab missing-value text (\code{NA}); qc, format, independent, sample \cr
\code{CASESENSITIVE} \tab \code{ON}/\code{1}, \code{OFF}/\code{0} \tab match column names with case (\code{OFF}); all \cr
\code{VERBOSITY} \tab \code{LOW}/\code{1}, \code{HIGH}/\code{2} \tab detail of the reports (\code{LOW}); qc \cr
\code{BOXPLOTWIDTH} \tab column \tab column whose median sets the boxplot widths (none); qc \cr
\code{MAF} \tab low high \tab allele-frequency limits of the high-quality subsets (0.01 0.05); qc, format, sample \cr
\code{IMP} \tab low high \tab imputation-quality limits (0.3 0.6; one number, 0.3, for sample); qc, format, sample \cr
\code{HQ_SNP} \tab frequency quality \tab limits of the high-quality markers (0.01 0.3); qc, format \cr
\code{GC}, \code{GENOMICCONTROL} \tab \code{ON}, \code{OFF} or lambda \tab genomic-control correction, \code{ON} estimates lambda (\code{OFF}); format \cr
\code{ORDER} \tab \code{ON} columns... / \code{OFF} \tab order of the output columns (\code{OFF}); format \cr
\code{RENAME} \tab old new \tab output column name (none); format \cr
\code{REGIONS_FILE} \tab path \tab regions (genes) to annotate with (required); annotate \cr
\code{REGIONS_FILE_SEPARATOR} \tab as \code{SEPARATOR} \tab its separator (detected); annotate \cr
\code{REGION_NAME}, \code{REGION_CHR}, \code{REGION_START}, \code{REGION_END} \tab column \tab columns of the regions file (the keyword); annotate \cr
\code{REGIONS_DEVIATION} \tab distances... \tab distance bins (0 100000 250000); annotate \cr
\code{REGIONS_APPEND} \tab \code{ON}, \code{OFF} \tab copy whole input lines before the bins (\code{OFF}); annotate \cr
\code{MAP_FILE} \tab path \tab marker-position map (none); annotate \cr
\code{MAP_FILE_SEPARATOR} \tab as \code{SEPARATOR} \tab its separator (detected); annotate \cr
\code{MAP_MARKER}, \code{MAP_CHR}, \code{MAP_POSITION} \tab column \tab columns of the map (the keyword); annotate \cr
\code{LD_FILE} \tab key path \tab an LD file (at least one required); independent \cr
\code{LD_FILE_SEPARATOR} \tab as \code{SEPARATOR} \tab separator of the LD files (detected); independent \cr
\code{LD_MARKER} \tab column1 column2 \tab marker columns of LD files with a header (\code{LD_MARKER1} \code{LD_MARKER2}); independent \cr
\code{LD_VALUE} \tab column \tab LD value column (\code{LD_VALUE}); independent \cr
\code{LD} \tab number \tab LD threshold (0.3); independent \cr
\code{ANALYZE}, \code{OUTFILE} \tab none \tab accepted, no effect; all \cr
\code{PROCESS} \tab path [abbreviation] \tab process this file with the settings so far; all \cr
}
}
}
\seealso{\code{\link{check_script}}, \code{\link{write_script}}, \code{\link{talvenor}}}
\examples{
script <- system.file("extdata", "example_script.txt", package = "talvenor")
if (nzchar(script)) cat(readLines(script), sep = "\n")
}
