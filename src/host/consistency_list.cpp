// The checks across columns as the R value the quality check returns.
#include "consistency_list.h"

#include "../qc/consistency_checks.h"

// Builds two R values from the checks across columns: a vector of figures and the data of one
// plot. Both accept null checks but answer differently: the vector keeps its length and names,
// while the list gives way to NULL. New R objects stay protected while others are allocated, since
// any allocation may run the garbage collector.
SEXP consistency_figures(const ConsistencyChecks* checks) {
  static const char* const NAMES[] = {"pz_lines", "pz_correlation", "pz_mismatches",
                                      "variant_duplicates"};
  const int count = 4;
  SEXP figures = PROTECT(Rf_allocVector(REALSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) {
    // Each slot starts as NA and the blocks below overwrite only what was checked, so a file with
    // p-values checked but not variants gives three figures and a final NA.
    REAL(figures)[i] = NA_REAL;
    SET_STRING_ELT(labels, i, Rf_mkChar(NAMES[i]));
  }
  Rf_setAttrib(figures, R_NamesSymbol, labels);
  if (checks != nullptr && checks->checks_pvalues()) {
    REAL(figures)[0] = static_cast<double>(checks->get_pvalue_lines());
    REAL(figures)[1] = checks->get_pvalue_correlation();
    REAL(figures)[2] = static_cast<double>(checks->get_pvalue_mismatches());
  }
  if (checks != nullptr && checks->checks_variants()) {
    REAL(figures)[3] = static_cast<double>(checks->get_variant_duplicates());
  }
  UNPROTECT(2);
  return figures;
}

SEXP consistency_figure_to_list(const ConsistencyChecks* checks) {
  if (checks == nullptr || checks->get_name().empty() || checks->get_grid_counts().empty())
    return R_NilValue;
  static const char* const NAMES[] = {"name", "title", "top", "counts"};
  const int count = 4;
  SEXP figure = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(NAMES[i]));
  Rf_setAttrib(figure, R_NamesSymbol, labels);
  SET_VECTOR_ELT(figure, 0, Rf_mkString(checks->get_name().c_str()));
  SET_VECTOR_ELT(figure, 1, Rf_mkString("P-value against effect and standard error"));
  SET_VECTOR_ELT(figure, 2, Rf_ScalarReal(checks->get_grid_top()));
  const std::vector<double>& cells = checks->get_grid_counts();
  const int side = ConsistencyChecks::GRID;
  SEXP counts = PROTECT(Rf_allocMatrix(REALSXP, side, side));
  // R stores matrices column by column: with a side of 10, cell 23 would land in row 3, column 2,
  // counting from 0.
  for (size_t k = 0; k < cells.size(); ++k) REAL(counts)[k] = cells[k];
  SET_VECTOR_ELT(figure, 3, counts);
  UNPROTECT(3);
  return figure;
}
