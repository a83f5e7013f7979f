// Plot objects to the R lists that the drawing code reads by position.
#include <cmath>
#include <cstring>

#include "arguments.h"
#include "entry_points.h"
#include "../plots/boxplot.h"
#include "../plots/histogram.h"
#include "../plots/plot.h"
#include "../plots/qqplot.h"

namespace {

// A null text becomes "", so the list position always holds a string. The result is unprotected
// and must be stored at once.
SEXP text_vector(const char* text) { return Rf_mkString(text != nullptr ? text : ""); }

// Copies the values, so the R vector does not depend on the C++ array. A count of 0 gives an empty
// vector and `values` is not read.
SEXP real_vector(const double* values, int count) {
  SEXP vector = PROTECT(Rf_allocVector(REALSXP, count));
  for (int i = 0; i < count; ++i) REAL(vector)[i] = values[i];
  UNPROTECT(1);
  return vector;
}

// Overload for integer arrays; the values are widened to double, so R receives a numeric vector in
// both cases.
SEXP real_vector(const int* values, int count) {
  SEXP vector = PROTECT(Rf_allocVector(REALSXP, count));
  for (int i = 0; i < count; ++i) REAL(vector)[i] = values[i];
  UNPROTECT(1);
  return vector;
}

// Builds four elements: statistics, summary, widths and title. The statistics part has the same
// six components, in the same order, as the value of R's own boxplot(), so R functions that draw
// from such a list can use it.
SEXP boxplot_list(const Boxplot* boxplot) {
  int groups = boxplot->get_group_count();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP statistics = PROTECT(Rf_allocVector(VECSXP, 6));
  SET_VECTOR_ELT(result, 0, statistics);

  SEXP stats = PROTECT(Rf_allocMatrix(REALSXP, 5, groups));
  // R stores matrices by column and the source array is copied in the same order, so each group
  // fills one column of five values. For example, the third value of the second group is at index
  // 5 * 1 + 2 = 7.
  for (int i = 0; i < 5 * groups; ++i) REAL(stats)[i] = boxplot->get_stats()[i];
  SET_VECTOR_ELT(statistics, 0, stats);
  SET_VECTOR_ELT(statistics, 1, real_vector(boxplot->get_n(), groups));
  // No notch limits are supplied; the empty vector keeps "conf" in its usual place.
  SET_VECTOR_ELT(statistics, 2, Rf_allocVector(REALSXP, 0));
  SET_VECTOR_ELT(statistics, 3, real_vector(boxplot->get_out(), boxplot->get_out_count()));
  // Runs parallel to the outlier values above, hence the same count: entry i tells which group
  // outlier i belongs to.
  SET_VECTOR_ELT(statistics, 4, real_vector(boxplot->get_group(), boxplot->get_out_count()));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, groups));
  for (int g = 0; g < groups; ++g) {
    // get_name counts groups from 1, while the R vector counts from 0.
    const char* name = boxplot->get_name(g + 1);
    SET_STRING_ELT(names, g, Rf_mkChar(name != nullptr ? name : ""));
  }
  SET_VECTOR_ELT(statistics, 5, names);
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, 6));
  const char* const LABELS[6] = {"stats", "n", "conf", "out", "group", "names"};
  for (int i = 0; i < 6; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(LABELS[i]));
  Rf_setAttrib(statistics, R_NamesSymbol, labels);

  SET_VECTOR_ELT(result, 1, real_vector(boxplot->get_summary(), 5));
  SET_VECTOR_ELT(result, 2, real_vector(boxplot->get_widths(), groups));
  SET_VECTOR_ELT(result, 3, text_vector(boxplot->get_title()));
  // Matches the five PROTECT calls above: result, statistics, stats, names and labels. Change the
  // number whenever one is added or removed.
  UNPROTECT(5);
  return result;
}

// Mirrors the layout of R's "histogram" objects and adds the title as an eighth element.
SEXP histogram_list(const Histogram* histogram) {
  int classes = histogram->get_nclass();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 8));
  // There is one more break than classes, because the breaks are the class edges: 10 classes need
  // 11 breaks.
  SET_VECTOR_ELT(result, 0, real_vector(histogram->get_breaks(), classes + 1));
  SET_VECTOR_ELT(result, 1, real_vector(histogram->get_counts(), classes));
  SET_VECTOR_ELT(result, 2, real_vector(histogram->get_density(), classes));
  SET_VECTOR_ELT(result, 3, real_vector(histogram->get_intensities(), classes));
  SET_VECTOR_ELT(result, 4, real_vector(histogram->get_mids(), classes));
  SET_VECTOR_ELT(result, 5, text_vector(histogram->get_xname()));
  SET_VECTOR_ELT(result, 6, Rf_ScalarLogical(TRUE));
  SET_VECTOR_ELT(result, 7, text_vector(histogram->get_title()));
  // The title has no name of its own: an empty one, since a names
  // attribute shorter than its list is not a valid R object.
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 8));
  const char* const NAMES[8] = {"breaks", "counts", "density", "intensities",
                                "mids",   "xname",  "equidist", ""};
  for (int i = 0; i < 8; ++i) SET_STRING_ELT(names, i, Rf_mkChar(NAMES[i]));
  Rf_setAttrib(result, R_NamesSymbol, names);
  // The class attribute makes R's generic plot() choose its histogram method for this list.
  Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("histogram"));
  UNPROTECT(2);
  return result;
}

// Returns one flat list with six consecutive elements per group and no names. Group g, counted
// from 0, starts at 6 * g, so the second group fills elements 6 to 11.
SEXP qqplot_list(const Qqplot* qqplot) {
  int groups = qqplot->get_group_count();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 6 * groups));
  // The expected and observed points of the groups lie end to end in two shared arrays, and this
  // is where the current group starts. With point counts of 100 and 50, the second group is read
  // from index 100.
  int offset = 0;
  for (int g = 0; g < groups; ++g) {
    int points = qqplot->get_point_counts()[g];
    // Names and colours are looked up by a number starting at 1, while the arrays used below are
    // indexed from 0.
    SET_VECTOR_ELT(result, 6 * g, text_vector(qqplot->get_name(g + 1)));
    SET_VECTOR_ELT(result, 6 * g + 1, text_vector(qqplot->get_color(g + 1)));
    SET_VECTOR_ELT(result, 6 * g + 2, Rf_ScalarReal(qqplot->get_lambdas()[g]));
    SET_VECTOR_ELT(result, 6 * g + 3, Rf_ScalarInteger(qqplot->get_data_sizes()[g]));
    SET_VECTOR_ELT(result, 6 * g + 4, real_vector(qqplot->get_expected() + offset, points));
    SET_VECTOR_ELT(result, 6 * g + 5, real_vector(qqplot->get_observed() + offset, points));
    offset += points;
  }
  UNPROTECT(1);
  return result;
}

// Converts each figure with the given function. No figures gives NULL and not an empty list, so R
// code can test for it with is.null.
template <typename Figure, typename Convert>
SEXP figure_lists(const std::vector<Figure*>& figures, Convert convert) {
  if (figures.empty()) return R_NilValue;
  SEXP list = PROTECT(Rf_allocVector(VECSXP, figures.size()));
  // The converted object is unprotected when it comes back, so it goes straight into the protected
  // list.
  for (size_t i = 0; i < figures.size(); ++i) SET_VECTOR_ELT(list, i, convert(figures[i]));
  UNPROTECT(1);
  return list;
}

// The whole page is copied into R objects. perform_quality_check depends on this: it deletes its
// pages after the lists are built and still returns them.
SEXP plot_list(const Plot* plot) {
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, text_vector(plot->get_title()));
  SET_VECTOR_ELT(result, 1, text_vector(plot->get_name()));
  SET_VECTOR_ELT(result, 2, figure_lists(plot->get_histograms(), histogram_list));
  SET_VECTOR_ELT(result, 3, figure_lists(plot->get_boxplots(), boxplot_list));
  SET_VECTOR_ELT(result, 4, figure_lists(plot->get_qqplots(), qqplot_list));
  UNPROTECT(1);
  return result;
}

}  // namespace

// The cast from void* checks nothing by itself, so the external pointer must really hold a
// Boxplot. The same holds for the three entry points below with their own types.
extern "C" SEXP Boxplot2Robj(SEXP boxplot) {
  void* address = pointer_argument(boxplot, "\nThe external Boxplot pointer argument is NULL.",
                                   "\nThe external Boxplot pointer argument has an incorrect type.");
  return boxplot_list(static_cast<const Boxplot*>(address));
}

extern "C" SEXP Histogram2Robj(SEXP histogram) {
  void* address =
      pointer_argument(histogram, "\nThe external Histogram pointer argument is NULL.",
                       "\nThe external Histogram pointer argument has an incorrect type.");
  return histogram_list(static_cast<const Histogram*>(address));
}

extern "C" SEXP Qqplot2Robj(SEXP qqplot) {
  void* address = pointer_argument(qqplot, "\nThe external Qqplot pointer argument is NULL.",
                                   "\nThe external Qqplot pointer argument has an incorrect type.");
  return qqplot_list(static_cast<const Qqplot*>(address));
}

// Besides serving R, this is called from C++ by pages_to_list, which first wraps each page in an
// external pointer.
extern "C" SEXP Plot2Robj(SEXP plot) {
  void* address = pointer_argument(plot, "\nThe external Plot pointer argument is NULL.",
                                   "\nThe external Plot pointer argument has an incorrect type.");
  return plot_list(static_cast<const Plot*>(address));
}
