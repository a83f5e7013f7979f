// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP perform_quality_check(SEXP, SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
