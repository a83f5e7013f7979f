// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP perform_random_effects_analysis(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
