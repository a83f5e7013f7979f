// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP perform_harmonization(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
extern "C" SEXP perform_harmonization_by_pos(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
