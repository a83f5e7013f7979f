\name{harmonize_gwas_by_position}
\alias{harmonize_gwas_by_position}
\title{Harmonize a GWAS result file with a reference panel by position}
\description{
Matches the markers of a result file to the records of a reference VCF panel
by chromosome and position, names the matched markers
\code{chromosome:position:SNP} or \code{chromosome:position:INDEL}, recodes
indel alleles as \code{R}, \code{D} and \code{I}, and reports (or, on
request, flips) SNPs given on the other strand. Every event is logged and
counted.
}
\usage{
harmonize_gwas_by_position(input, output, vcf, id, chr, pos, alleles,
                           flip = FALSE, sep = "\t", drop = FALSE,
                           gzip = FALSE, threads = NULL, quiet = FALSE)
}
\arguments{
  \item{input}{name of the result file, plain or gzip-compressed, with a
    header line.}
  \item{output}{name of the output file.}
  \item{vcf}{name of the reference VCF file, plain or gzip-compressed.}
  \item{id}{name of the marker identifier column.}
  \item{chr}{name of the chromosome column.}
  \item{pos}{name of the position column.}
  \item{alleles}{names of the two allele columns.}
  \item{flip}{if \code{TRUE}, SNP alleles that match the panel only after
    complementing both (A with T, C with G) are replaced by their
    complements.}
  \item{sep}{the field separator of the input, one character; the output uses
    it too. A space reads whitespace-separated files as PLINK writes them: any
    run of spaces and tabs separates two fields, and blanks around a line are
    ignored.}
  \item{drop}{if \code{TRUE}, lines that could not be harmonized are left out
    of the output instead of being copied.}
  \item{gzip}{if \code{TRUE}, the output and the log are gzip-compressed.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{if \code{TRUE}, no summary on the console. Inputs that cannot
    be read and an output folder that does not exist are reported before any
    work.}
}
\details{
Column and chromosome names are matched ignoring case; alleles too. Only
panel records with \code{FILTER} \code{PASS} or \code{.}, a \code{REF} of the
letters \code{ACGT} and a single \code{ALT} of such letters or \code{<DEL>}
are used. Input alleles may be bases, base sequences, deletion markers
(\code{-}, \code{.}, \code{NA}, \code{<DEL>}) or the codes \code{R}/\code{D}
and \code{R}/\code{I}. When several panel records share a position, they are
examined in file order; an exact SNP match is preferred over a match on the
other strand.

A chromosome that the panel spells otherwise (\code{chr1} for \code{1},
\code{chrX} for \code{X}, \code{chrM} for \code{MT}, or the other way round)
is found under the panel's spelling; a line on the console then says which
names were translated. New identifiers keep the input's spelling.

The log is named after the output with \file{.log} appended. With
\code{gzip = TRUE} the output gets \file{.gz} unless its name ends so already,
and the log is named after it: \file{res.txt} gives \file{res.txt.gz} and
\file{res.txt.log.gz}. A summary of the warnings and changes is printed at the end.
}
\value{
Invisibly, a named integer vector of the counts printed in the summary: the
seven kinds of warnings, then the strand flips, allele changes and
identifier changes.
}
\examples{
dir <- tempfile("harmonize")
dir.create(dir)
writeLines(c("##fileformat=VCFv4.2",
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
             "1\t100\trs1\tG\tA\t.\tPASS\t.",
             "1\t200\trs2\tAT\tA\t.\tPASS\t.",
             "1\t300\trs3\tT\tC\t.\tPASS\t."), file.path(dir, "panel.vcf"))
writeLines(c("SNP\tCHR\tPOS\tA1\tA2",
             "m1\t1\t100\ta\tg",
             "m2\t1\t200\tA\tAT",
             "m3\t1\t300\tA\tG",
             "m4\t2\t100\tA\tC"), file.path(dir, "study.txt"))
counts <- harmonize_gwas_by_position(file.path(dir, "study.txt"),
                                     file.path(dir, "out.txt"),
                                     file.path(dir, "panel.vcf"),
                                     id = "SNP", chr = "CHR", pos = "POS",
                                     alleles = c("A1", "A2"), flip = TRUE)
counts
readLines(file.path(dir, "out.txt"))
unlink(dir, recursive = TRUE)
}
