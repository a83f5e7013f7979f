// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP perform_snps_independization(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
