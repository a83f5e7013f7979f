\name{write_script}
\alias{write_script}
\title{Write a script for result files from their headers}
\description{
Reads the header of every file and writes a ready script that maps its
columns to the column keywords, from the header names that common tools
write: PLINK 1.9 (\code{--assoc}, \code{--logistic}, \code{--linear}) and
PLINK 2 (\code{--glm}), REGENIE, SAIGE, BOLT-LMM, fastGWA, METAL, SNPTEST,
the GWAS-SSF standard of the GWAS Catalog, and the keywords themselves.
}
\usage{
write_script(files, script = "talvenor_script.txt", prefix = "qc_", quiet = FALSE,
             reference = NULL)
}
\arguments{
  \item{files}{the result files, plain or gzip-compressed.}
  \item{script}{the script file to write.}
  \item{prefix}{the \code{PREFIX} of the outputs; may hold a folder.}
  \item{quiet}{if \code{TRUE}, the mapping is not printed.}
  \item{reference}{a reference panel VCF: the script gets a \code{REFERENCE}
    line, so that its quality check compares every file with the panel.}
}
\details{
When a header holds two candidates for one keyword (BOLT-LMM's
\code{P_BOLT_LMM} and \code{P_BOLT_LMM_INF}, say), the first in order of
preference is taken and the choice is printed. Columns that are not what a
keyword means are left unmapped with a note: a \code{-log10} p-value
(REGENIE's \code{LOG10P}), an odds ratio (\code{OR}; the effect is on the
log scale), a missing fraction (\code{F_MISS}). SAIGE's effect allele is
\code{Allele2}; PLINK 2's other allele is \code{OMITTED} when present (its
\code{REF} and \code{ALT} change roles row by row). Files with different
headers get their own column lines before their \code{PROCESS} line.

Every operation also takes result files in place of a script
(\code{quality_check(files = c("a.txt.gz", "b.txt.gz"))},
\code{talvenor qc a.txt.gz b.txt.gz}); they go through this function. At the
shell: \code{talvenor init [--script FILE] [--prefix TEXT] [--reference FILE] FILE...}.
}
\value{
Invisibly, the script's name, with the attribute \code{"mappings"}: per file,
the keyword-to-column \code{mapping}, the \code{unmatched} columns and the
\code{notes}.
}
\seealso{\code{\link{check_script}}, \code{\link{talvenor_script}}}
\examples{
dir <- tempfile("init")
dir.create(dir)
writeLines(c("CHROM GENPOS ID ALLELE0 ALLELE1 A1FREQ INFO N TEST BETA SE CHISQ LOG10P",
             "1 1000 rs1 A G 0.2 0.9 1000 ADD 0.1 0.05 4 1.3"),
           file.path(dir, "regenie.txt"))
script <- write_script(file.path(dir, "regenie.txt"), file.path(dir, "script.txt"))
readLines(script)
}
