// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP print_combined_reports(SEXP, SEXP, SEXP, SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
