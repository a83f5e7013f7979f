// print_combined_reports: the menu, frameset and between-study pages that
// tie the per-file reports of several quality checks together.
#include <cstring>
#include <vector>

#include "../plots/combined_pages.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

// Checks the arguments with R errors first, then gathers the strings and writes the pages under
// run_guarded. Returns NULL.
extern "C" SEXP print_combined_reports(SEXP reports, SEXP boxplot_names, SEXP resource_path,
                                       SEXP path_separator) {
  const char* resource = string_argument(resource_path, "The resource path");
  const char* separator = string_argument(path_separator, "The path separator");
  if (separator[0] == '\0') Rf_error("\nThe path separator is blank.");
  // The length is counted in bytes, and just the first one is passed on below.
  if (std::strlen(separator) > 1) Rf_error("\nThe path separator contains multiple characters.");

  if (Rf_isNull(reports)) Rf_error("\nThe reports argument is NULL.");
  if (!Rf_isMatrix(reports)) Rf_error("\nThe reports argument is not a matrix.");
  if (TYPEOF(reports) != STRSXP) Rf_error("\nThe type of reports argument is not 'character'.");
  if (XLENGTH(reports) % 2 != 0)
    Rf_error("\nThe number of columns in reports matrix is incorrect.");

  if (Rf_isNull(boxplot_names)) Rf_error("\nThe boxplot names argument is NULL.");
  if (!Rf_isVector(boxplot_names)) Rf_error("\nThe boxplot names argument is not a vector.");
  // The type matters only when there are elements, so an empty vector of another type is accepted
  // and simply gives no images.
  if (XLENGTH(boxplot_names) > 0 && TYPEOF(boxplot_names) != STRSXP)
    Rf_error("\nThe type of boxplot names argument is not 'character'.");

  // The texts stay owned by R: the arguments are protected for the call.
  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    // R stores the matrix by column: the first half holds the labels and the second half the
    // paths. With 3 rows, labels are elements 0 to 2 and paths 3 to 5, so row i pairs i with 3 +
    // i.
    R_xlen_t rows = XLENGTH(reports) / 2;
    // Declared inside the body so that they are destroyed before raise_failure can jump.
    std::vector<const char*> labels, paths, images;
    labels.reserve((size_t)rows);
    paths.reserve((size_t)rows);
    for (R_xlen_t i = 0; i < rows; ++i) {
      labels.push_back(CHAR(STRING_ELT(reports, i)));
      paths.push_back(CHAR(STRING_ELT(reports, rows + i)));
    }
    for (R_xlen_t i = 0; i < XLENGTH(boxplot_names); ++i)
      images.push_back(CHAR(STRING_ELT(boxplot_names, i)));
    write_main_page(labels, paths, images, resource, separator[0]);
  });
  if (!ok) raise_failure(failure);
  return R_NilValue;
}
