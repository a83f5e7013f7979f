// Placeholder until this operation lands.
#include "entry_points.h"

extern "C" SEXP Boxplot2Robj(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
extern "C" SEXP Histogram2Robj(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
extern "C" SEXP Qqplot2Robj(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
extern "C" SEXP Plot2Robj(SEXP) { Rf_error("\nNot implemented yet."); return R_NilValue; }
