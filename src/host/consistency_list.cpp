// The checks across columns as the R value the quality check returns.
#include "consistency_list.h"

#include "../qc/consistency_checks.h"

SEXP consistency_figures(const ConsistencyChecks* checks) {
  static const char* const NAMES[] = {"pz_lines", "pz_correlation", "pz_mismatches",
                                      "variant_duplicates"};
  const int count = 4;
  SEXP figures = PROTECT(Rf_allocVector(REALSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) {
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
