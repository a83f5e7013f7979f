\name{align_alleles}
\alias{align_alleles}
\title{Align the effect alleles of a GWAS result file to a reference panel}
\description{
Matches every line of a result file to a reference VCF panel by chromosome and
position, then by alleles, and writes the file with the effect allele equal
to the panel's \code{ALT} and the other allele equal to \code{REF}: the step
every study needs before a meta-analysis, a Mendelian-randomization or an
LD-score run. Where the alleles are exchanged, the effect and the other
signed columns change sign, an odds ratio is inverted and the frequency
becomes \eqn{1 - f}. Each line gets its status in an \code{align_status}
column.
}
\usage{
align_alleles(input, output, vcf, columns, sep = "\t", margin = 0.08,
              frequency_field = "AF", drop = character(), threads = NULL,
              quiet = FALSE)
}
\arguments{
  \item{input}{name of the result file, plain or gzip-compressed, with a
    header line.}
  \item{output}{name of the output file; gzip-compressed when it ends in
    \file{.gz}. A summary is written to \file{OUTPUT.log}.}
  \item{vcf}{name of the reference VCF file, plain or gzip-compressed.}
  \item{columns}{a named character vector giving the columns by role:
    \code{chr}, \code{pos}, \code{effect_allele} and \code{other_allele}
    (required), and any of \code{effect} (beta, negated), \code{odds_ratio}
    (inverted), \code{freq} (the effect allele's frequency, replaced by
    \eqn{1 - f}; also used for A/T and C/G SNPs) and \code{signed} (z or t
    statistics, negated; may be given several times).}
  \item{sep}{the field separator of the input, one character; the output uses
    it too.}
  \item{margin}{A/T and C/G SNPs are resolved only when the study's frequency
    and the panel's both lie further than this from 0.5.}
  \item{frequency_field}{the \code{INFO} key of the panel's ALT frequencies.}
  \item{drop}{statuses whose lines are left out of the output, for example
    \code{c("ambiguous", "not_found", "allele_mismatch")}.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no summary on the console.}
}
\details{
The statuses are:
\describe{
  \item{\code{kept}}{the alleles are the panel's ALT and REF;}
  \item{\code{swapped}}{the effect allele is REF: alleles exchanged;}
  \item{\code{flipped}, \code{flipped_swapped}}{a SNP on the other strand:
    alleles complemented (and exchanged);}
  \item{\code{palindromic_resolved}}{an A/T or C/G SNP whose strand the
    frequencies tell: the same side of 0.5 means the effect allele is ALT;}
  \item{\code{ambiguous}}{an A/T or C/G SNP the frequencies cannot resolve
    (or without frequencies); written as read;}
  \item{\code{not_found}}{no panel record at the chromosome and position;}
  \item{\code{allele_mismatch}}{panel records there, but none whose alleles
    fit.}
}
Panel records pass when \code{FILTER} is \code{PASS} or \code{.} and
\code{REF} is made of \code{ACGT}; each ALT of a multi-allelic record is
matched on its own, with its own frequency. Indels and longer alleles match on
the exact texts, and on the \code{R}/\code{D}/\code{I} coding (\code{D} a
deletion, \code{I} an insertion, \code{R} the reference allele). Chromosome
names match ignoring case and a \code{chr} prefix; alleles ignoring case.

Values keep their text where nothing changes. A negated effect keeps its
digits (only the sign changes); \eqn{1 - f} is computed in decimal on the
digits of \eqn{f}, so it is exact; \eqn{1/OR} is written with the fewest
significant digits (15 to 17) that read back as the double R computes.

The output and its log are never written over the input or the panel, and
take their names only once the run has succeeded: a failed or interrupted run
leaves no part-written file, and an earlier output of the same name stays as
it was. A panel with no record that passes, or without the frequency field
asked for (every A/T and C/G SNP then stays \code{ambiguous}), gives a
warning of class \code{talvenor_warning}.
}
\value{
Invisibly, a named integer vector of the number of lines per status.
}
\examples{
dir <- tempfile("align")
dir.create(dir)
writeLines(c("##fileformat=VCFv4.2",
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
             "1\t100\trs1\tC\tT\t.\tPASS\tAF=0.2",
             "1\t200\trs2\tA\tT\t.\tPASS\tAF=0.1"), file.path(dir, "panel.vcf"))
writeLines(c("CHR\tBP\tEA\tNEA\tBETA\tEAF",
             "1\t100\tC\tT\t0.12\t0.8",
             "1\t200\tT\tA\t-0.5\t0.12"), file.path(dir, "study.txt"))
counts <- align_alleles(file.path(dir, "study.txt"), file.path(dir, "aligned.txt"),
                        file.path(dir, "panel.vcf"),
                        columns = c(chr = "CHR", pos = "BP", effect_allele = "EA",
                                    other_allele = "NEA", effect = "BETA",
                                    freq = "EAF"))
readLines(file.path(dir, "aligned.txt"))
unlink(dir, recursive = TRUE)
}
