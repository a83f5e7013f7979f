\name{quality_check}
\alias{quality_check}
\title{Quality check of every file of a script, with figures and combined pages}
\description{
Parses a script of commands, runs the quality check on each file it names (in
the order of its PROCESS commands), draws the figures that the reports link to
as PNG images, and writes the pages that tie the per-file reports together.
}
\usage{
quality_check(script = NULL,
              resources = system.file("resources", package = "talvenor"),
              plots = TRUE, combined = TRUE, workers = 1, threads = NULL,
              quiet = FALSE, files = NULL, reference = NULL, lists = FALSE)
}
\arguments{
  \item{script}{name of the script file. Relative file names in the script,
    including the \code{PREFIX} of the outputs, are taken from the working
    directory.}
  \item{resources}{directory holding \file{script.js}, \file{content_style.css}
    and \file{menu_style.css}, which are copied into the pages. The final path
    separator is added when missing.}
  \item{plots}{draw every figure page as \file{<page name>.png} and, across all
    files, one combined boxplot image of the effect sizes per page name.}
  \item{combined}{write \file{main.html} (menu on the left, one report on the
    right), \file{menu.html} and, when combined boxplots were drawn,
    \file{boxplots.html}, and \file{studies.html} (linked from the menu as
    Studies Compared): each study's median standard error against
    1/sqrt(median N) about a line through the origin (its slope the median of
    the studies' SE * sqrt(N)), and a table of every study's markers,
    lambda and checks across columns and against the panel, with the studies
    that stand out marked and why (more than 20\% off the line, with three
    studies or more; lambda outside [0.9, 1.1]; fewer than half the median
    study's markers; p-values correlating below 0.95 with effect and error;
    duplicated variants; panel frequencies correlating below 0.9, or more
    than 1\% of them off by 0.2). They are written next to the reports when
    all reports share one directory, otherwise into the working directory.}
  \item{workers}{how the files are spread over processes; 1 checks them one
    after the other here. See \code{\link{talvenor_workers}} for the other
    choices.}
  \item{threads}{threads of the library for this call; \code{NULL} takes the
    setting described in \code{\link{talvenor_threads}}.}
  \item{quiet}{suppress the progress messages and the summary lines.}
  \item{files}{result files to process instead of a script: a script is
    written for them by \code{\link{write_script}} from their headers (see
    \code{\link{talvenor_script}}).}
  \item{reference}{a reference panel VCF (plain or gzip, allele frequencies in
    \code{INFO/AF}) for every file, in place of the script's \code{REFERENCE}:
    each marker is matched by chromosome, position and alleles (either
    order, either strand, chromosome spellings such as \code{chr1} and
    \code{1} alike, as \code{\link{align_alleles}} matches them) and its
    effect-allele frequency is compared with the panel's frequency of the
    same allele.}
  \item{lists}{also write, per file, the markers that failed a check, one line
    each with the reasons (implausible values, a p-value more than tenfold off
    its effect and standard error, a variant listed before and, against a
    reference panel, alleles matching no panel record, the other strand than
    the panel's or a frequency more than 0.2 from the panel's), gzip-compressed,
    as \file{<PREFIX><name>_failed_markers.txt.gz}. The file appears only when
    the file's check completed.}
}
\details{
For each file the library writes a text report, a CSV table and an XHTML report
named from the \code{PREFIX} of the script and the file's abbreviation (or
name). The XHTML report links its images relative to its own directory.
A failure stops the run with the library's error text, naming the file; the
descriptors of the script are released in every case.
}
\seealso{\code{\link{read_script}} for the script language, \code{\link{talvenor_workers}}.}
\value{
Invisibly, a data frame with one row per file: \code{file} (the file name),
\code{report} (the XHTML report written), with \code{lists = TRUE}
\code{failed_markers} (the list written), \code{seconds} (time the library
spent on the file) and \code{memory_mb} (its estimate of the memory used by
the value stores, in megabytes), then the figures of the summary line:
\code{markers} (data lines read), \code{lambda} (genomic-control inflation
factor of all p-values), \code{lambda_hq} (of the high-quality markers),
\code{duplicates} (marker names that occur more than once),
\code{implausible_pvalue}, \code{implausible_stderr}, \code{implausible_freq}
(values outside their plausible ranges), \code{missing_columns} (the
required columns the header lacks, comma-separated), and the checks across
columns: \code{pz_correlation} (correlation of the reported -log10 p with
the one of the chi-square of (effect / standard error)^2 on one degree of
freedom), \code{pz_mismatches} (lines whose two p-values are more than
tenfold and more than 1e-300 apart) and \code{variant_duplicates} (variants,
by chromosome, position and unordered allele pair, listed more than once);
these are \code{NA} when the file lacks their columns. A warning of class
\code{talvenor_warning} is raised once per file when lambda is above 1.1 or
below 0.9, when marker names are duplicated, when implausible values
exist, when the correlation is below 0.9, when p-values are tenfold off
their effect and error, and when variants are duplicated; the same figures head the file's report page.

When a reference panel is given (argument \code{reference} or the script's
\code{REFERENCE}), the data frame has six more columns: \code{ref_matched}
(markers whose alleles fit a panel record at their chromosome and position),
\code{ref_allele_mismatches} (a record there, but no allele fits),
\code{ref_strand_flips} (found on the other strand, palindromic markers the
frequencies put there included), \code{ref_palindromic} (A/T and C/G markers
found), \code{ref_af_correlation} (Pearson correlation of the study's
effect-allele frequency with the panel's) and \code{ref_af_outliers} (markers
whose two frequencies differ by more than 0.2). They are NA for a file
without chromosome, position or allele columns. Warnings say when no marker
was found, when alleles mismatch or are on the other strand, when the
frequencies correlate below 0.9 and when frequencies differ by more than
0.2. The report of each file gets a section with these counts and a density
figure of the study's frequency against the panel's.

With \code{combined = TRUE} the attribute
\code{"main"} holds the path of \file{main.html} and the attribute
\code{"studies"} the table of \file{studies.html}: \code{study},
\code{markers}, \code{lambda}, \code{median_se}, \code{median_n},
\code{se_ratio} (the median standard error over the line's), the checks, and
\code{stands_out} with its \code{reasons}.
}
\examples{
extdata <- system.file("extdata", package = "talvenor")
if (file.exists(file.path(extdata, "example_script.txt"))) {
  run <- file.path(tempdir(), "qc_example")
  dir.create(run, showWarnings = FALSE)
  file.copy(list.files(extdata, full.names = TRUE), run, overwrite = TRUE)
  old <- setwd(run)
  result <- quality_check("example_script.txt", quiet = TRUE)
  setwd(old)
  result
  file.exists(file.path(run, "main.html"))
}
}
