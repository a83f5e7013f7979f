// A quality check's comparison with a reference panel as the R value the
// user function reads.
#ifndef TALVENOR_HOST_REFERENCE_LIST_H
#define TALVENOR_HOST_REFERENCE_LIST_H

#include <Rinternals.h>

class ReferenceCheck;

// NULL without a panel; otherwise a list of: panel (its file name),
// figures (a named double vector: ref_checked, ref_matched,
// ref_allele_mismatches, ref_strand_flips, ref_palindromic, ref_not_found,
// ref_af_pairs, ref_af_correlation, ref_af_outliers; the last three NA
// without a frequency column), name and title of the figure, and density
// (the counts, a square matrix: rows the study's frequency cells, columns
// the panel's).
SEXP reference_to_list(const ReferenceCheck* check);

#endif
