// count_file_lines: the lines of a plain or gzip file, for the figures the
// R side prints and returns after an operation wrote it.
#include <Rinternals.h>

#include <vector>

#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "../io/gzip_input.h"
#include "entry_points.h"
#include "guard.h"

// A double: a file can hold more than 2^31 lines. A last line without its
// line feed counts; NA when the file cannot be read.
extern "C" SEXP count_file_lines(SEXP file) {
  if (TYPEOF(file) != STRSXP || XLENGTH(file) != 1 || STRING_ELT(file, 0) == NA_STRING)
    Rf_error("\nThe file name is not one string.");
  const char* path = CHAR(STRING_ELT(file, 0));
  double lines = NA_REAL;
  FailureText failure;
  const bool ok = run_guarded(failure, [&] {
    // The readers' own input: plain files read through as they are, gzip
    // ones of any members, inflated ahead (BGZF on several threads).
    GzipInput input(thread_count());
    if (!input.open(path)) return;
    std::vector<unsigned char> block((size_t)1 << 22);
    double count = 0;
    unsigned char last = '\n';
    for (;;) {
      long n = input.read(block.data(), block.size());
      if (n < 0) return;
      if (n == 0) break;
      count += (double)count_lines((const char*)block.data(), (size_t)n);
      last = block[(size_t)n - 1];
      check_user_interrupt();
    }
    if (!input.close()) return;
    lines = count + (last != '\n' ? 1 : 0);
  });
  if (!ok) raise_failure(failure);
  return Rf_ScalarReal(lines);
}
