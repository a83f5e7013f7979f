/*
 * Turns the results of a reference panel check into a named R list of five elements. The function
 * reads the check through its getters and copies every figure and label, so the list stays valid
 * after the check is deleted. Each new R object is either protected or stored at once in the
 * protected list, because any later allocation may run R's garbage collector.
 */
#include "reference_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "../qc/reference_check.h"

namespace {

// The length is passed explicitly, so no terminator is searched for. The returned string is
// unprotected; callers store it in a protected list before they allocate again.
SEXP text(const std::string& value) {
  return Rf_ScalarString(Rf_mkCharLenCE(value.data(), (int)value.size(), CE_NATIVE));
}

}  // namespace

SEXP reference_to_list(const ReferenceCheck* check) {
  if (check == nullptr) return R_NilValue;
  const bool has_frequency = check->has_frequency();
  static const char* const NAMES[] = {"panel", "figures", "name", "title", "density"};
  static const char* const FIGURES[] = {
      "ref_checked",  "ref_matched", "ref_allele_mismatches", "ref_strand_flips",
      "ref_palindromic", "ref_not_found", "ref_af_pairs", "ref_af_correlation",
      "ref_af_outliers"};
  // Must equal the number of entries in FIGURES and of the f[] assignments below, which follow the
  // same order.
  const int figure_count = 9;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, 5));
  for (int i = 0; i < 5; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(NAMES[i]));
  Rf_setAttrib(result, R_NamesSymbol, labels);
  SET_VECTOR_ELT(result, 0, text(check->get_file_name()));

  SEXP figures = PROTECT(Rf_allocVector(REALSXP, figure_count));
  SEXP figure_labels = PROTECT(Rf_allocVector(STRSXP, figure_count));
  for (int i = 0; i < figure_count; ++i) SET_STRING_ELT(figure_labels, i, Rf_mkChar(FIGURES[i]));
  Rf_setAttrib(figures, R_NamesSymbol, figure_labels);
  double* f = REAL(figures);
  f[0] = (double)check->get_checked();
  f[1] = (double)check->get_matched();
  f[2] = (double)check->get_allele_mismatches();
  f[3] = (double)check->get_strand_flips();
  f[4] = (double)check->get_palindromic();
  f[5] = (double)check->get_not_found();
  f[6] = has_frequency ? (double)check->get_frequency_pairs() : NA_REAL;
  const double correlation = check->get_frequency_correlation();
  // The comparison with itself is false only for NaN, so an undefined correlation reaches R as NA
  // rather than NaN.
  f[7] = has_frequency && correlation == correlation ? correlation : NA_REAL;
  f[8] = has_frequency ? (double)check->get_frequency_outliers() : NA_REAL;
  SET_VECTOR_ELT(result, 1, figures);
  SET_VECTOR_ELT(result, 2, text(check->get_name()));
  SET_VECTOR_ELT(result, 3, text(check->get_title()));

  // The library counts panel rows by study columns; R's matrix is column
  // major, so the same numbers read as study rows by panel columns.
  const int bins = ReferenceCheck::DENSITY_BINS;
  SEXP density = PROTECT(Rf_allocMatrix(REALSXP, bins, bins));
  const std::vector<uint64_t>& counts = check->get_density();
  // Element i lands in zero-based row i % bins and column i / bins. The matrix starts
  // uninitialised, so counts has to hold exactly bins * bins values.
  for (size_t i = 0; i < counts.size(); ++i) REAL(density)[i] = (double)counts[i];
  SET_VECTOR_ELT(result, 4, density);
  // Five matches result, labels, figures, figure_labels and density; change it with any PROTECT
  // above.
  UNPROTECT(5);
  return result;
}
