// The Manhattan plot's data as the R list that R/plots.R draws.
#ifndef TALVENOR_HOST_MANHATTAN_LIST_H
#define TALVENOR_HOST_MANHATTAN_LIST_H

#include <Rinternals.h>

class ManhattanCollector;

// list(name, title, chromosomes, chromosome_ends, chromosome, position,
// log10p, markers, unplaced, top = list(marker, chromosome, position, p));
// "chromosome" holds 1-based indexes into "chromosomes". R_NilValue for none.
SEXP manhattan_to_list(const ManhattanCollector* manhattan);

#endif
