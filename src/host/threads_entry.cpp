// set_library_threads: the thread count of the operations that follow, as
// the R side resolved it (argument, option, environment, default).
// library_threads_peak: the most library threads that ran at once since the
// last call, for checking that an operation keeps to its count.
#include <Rinternals.h>

#include "../base/thread_pool.h"
#include "entry_points.h"

extern "C" SEXP set_library_threads(SEXP count) {
  if (TYPEOF(count) != INTSXP || XLENGTH(count) != 1 || INTEGER(count)[0] == NA_INTEGER ||
      INTEGER(count)[0] < 1) {
    Rf_error("\nThe thread count is not one whole number of at least 1.");
  }
  int previous = thread_count();
  set_thread_count(INTEGER(count)[0]);
  return Rf_ScalarInteger(previous);
}

extern "C" SEXP library_threads_peak() { return Rf_ScalarInteger(threads_peak()); }
