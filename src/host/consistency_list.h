// The figures of the checks across columns as the R value the quality
// check's user function reads.
#ifndef TALVENOR_HOST_CONSISTENCY_LIST_H
#define TALVENOR_HOST_CONSISTENCY_LIST_H

#include <Rinternals.h>

class ConsistencyChecks;

// A named double vector: pz_lines, pz_correlation, pz_mismatches (NA when
// the file lacks p-value, effect or standard error), variant_duplicates (NA
// without chromosome, position and both alleles). All NA for no checks.
SEXP consistency_figures(const ConsistencyChecks* checks);

// The figure of reported against computed -log10 p, binned: a named list
// (name, title, top, counts: a GRID x GRID matrix with rows along the
// reported -log10 p), or NULL when there is none to draw.
SEXP consistency_figure_to_list(const ConsistencyChecks* checks);

#endif
