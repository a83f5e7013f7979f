// count_file_lines: the lines of a plain or gzip file, for the figures the
// R side prints and returns after an operation wrote it.
#include <Rinternals.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "../base/platform.h"
#include "entry_points.h"
#include "guard.h"

namespace {

struct GzipFile {
  gzFile file;
  ~GzipFile() {
    if (file != nullptr) gzclose(file);
  }
};

}  // namespace

// A double: a file can hold more than 2^31 lines. A last line without its
// line feed counts; NA when the file cannot be read.
extern "C" SEXP count_file_lines(SEXP file) {
  if (TYPEOF(file) != STRSXP || XLENGTH(file) != 1 || STRING_ELT(file, 0) == NA_STRING)
    Rf_error("\nThe file name is not one string.");
  const char* path = CHAR(STRING_ELT(file, 0));
  double lines = NA_REAL;
  FailureText failure;
  const bool ok = run_guarded(failure, [&] {
    // zlib reads plain files through as they are, gzip ones of any members.
    GzipFile input{gzopen(path, "rb")};
    if (input.file == nullptr) return;
    gzbuffer(input.file, 1 << 20);
    std::vector<char> block((size_t)1 << 22);
    double count = 0;
    char last = '\n';
    for (;;) {
      int n = gzread(input.file, block.data(), (unsigned)block.size());
      if (n < 0) return;
      if (n == 0) break;
      const char* end = block.data() + n;
      for (const char* p = block.data();
           (p = (const char*)std::memchr(p, '\n', (size_t)(end - p))) != nullptr; ++p)
        ++count;
      last = end[-1];
      check_user_interrupt();
    }
    lines = count + (last != '\n' ? 1 : 0);
  });
  if (!ok) raise_failure(failure);
  return Rf_ScalarReal(lines);
}
