\name{harmonize_gwas}
\alias{harmonize_gwas}
\title{Harmonize a GWAS result file with a reference panel by marker identifier}
\description{
Rewrites the marker identifiers of a result file that are found in a
reference VCF panel as \code{chromosome:position:SNP} or
\code{chromosome:position:INDEL}, recodes indel alleles as \code{R}
(reference), \code{D} (deletion) and \code{I} (insertion), and writes one
log line for every change and every problem.
}
\usage{
harmonize_gwas(input, output, vcf, chr, id, alleles, sep = "\t",
               vcf_alleles = FALSE, drop = FALSE, gzip = FALSE,
               threads = NULL, quiet = FALSE)
}
\arguments{
  \item{input}{name of the result file, plain or gzip-compressed, with a
    header line.}
  \item{output}{name of the output file.}
  \item{vcf}{name of the reference VCF file, plain or gzip-compressed.}
  \item{chr}{name of the chromosome column.}
  \item{id}{name of the marker identifier column.}
  \item{alleles}{names of the reference allele column and of the
    non-reference allele column.}
  \item{sep}{the field separator of the input, one character; the output uses
    it too. A space reads whitespace-separated files as PLINK writes them: any
    run of spaces and tabs separates two fields, and blanks around a line are
    ignored.}
  \item{vcf_alleles}{if \code{TRUE}, indels whose identifier gives no type are
    recoded by comparing their alleles with the panel's \code{REF} and
    \code{ALT}.}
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
Column names are matched ignoring case. Only panel records with
\code{FILTER} \code{PASS} or \code{.}, a \code{REF} of the letters
\code{ACGT} and a single \code{ALT} (bases, \code{<DEL>} or \code{<INS>})
are used; the \code{VT} element of \code{INFO}, when present, tells SNPs from
indels.

An identifier starting with \code{rs} or \code{merged_del} is looked up among
the panel identifiers of the marker's chromosome; any other identifier is
read as \code{chromosome:position} or \code{chromosome:position:type}, with
the type \code{SNP}, \code{D} or \code{I}. The chromosome, identifier and
allele fields of markers on a panel chromosome are written without
surrounding spaces.

A chromosome that the panel spells otherwise (\code{chr1} for \code{1},
\code{chrX} for \code{X}, \code{chrM} for \code{MT}, or the other way round)
is found under the panel's spelling; a line on the console then says which
names were translated. New identifiers keep the input's spelling.

The log is named after the output with \file{.log} appended. With
\code{gzip = TRUE} the output gets \file{.gz} unless its name ends so already,
and the log is named after it: \file{res.txt} gives \file{res.txt.gz} and
\file{res.txt.log.gz}; it holds one line per event, in input order.
}
\value{
Invisibly, the names of the output file and of the log, with an attribute
\code{counts}: a named integer vector (numeric for counts past 2^31) of the
log's lines by kind, as the summary on the console shows them (unless
\code{quiet = TRUE}): seven kinds of warnings (chromosome or marker not in
the VCF, variation type or alleles not matching it, alleles of no known
type, an identifier of no known form, a position that is not a number),
then the allele changes and the identifier changes.
}
\examples{
dir <- tempfile("harmonize")
dir.create(dir)
writeLines(c("##fileformat=VCFv4.2",
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
             "1\t100\trs1\tG\tA\t.\tPASS\tVT=SNP",
             "1\t200\trs2\tAT\tA\t.\tPASS\tVT=INDEL"), file.path(dir, "panel.vcf"))
writeLines(c("SNP\tCHR\tA1\tA2\tP",
             "rs1\t1\tA\tG\t0.01",
             "1:200:D\t1\tAT\tA\t0.2",
             "rs9\t1\tC\tT\t0.5"), file.path(dir, "study.txt"))
files <- harmonize_gwas(file.path(dir, "study.txt"), file.path(dir, "out.txt"),
                        file.path(dir, "panel.vcf"), chr = "CHR", id = "SNP",
                        alleles = c("A1", "A2"))
readLines(files[["output"]])
readLines(files[["log"]])
unlink(dir, recursive = TRUE)
}
