// count_log_kinds: the lines of a harmonization log by kind, for the summary
// the R side prints after a harmonization (harmonization/log_kinds.h).
#include <Rinternals.h>

#include <string>
#include <vector>

#include "../harmonization/log_kinds.h"
#include "entry_points.h"
#include "guard.h"

namespace {

bool is_text_vector(SEXP value) {
  if (TYPEOF(value) != STRSXP) return false;
  for (R_xlen_t i = 0; i < XLENGTH(value); ++i) {
    if (STRING_ELT(value, i) == NA_STRING) return false;
  }
  return true;
}

}  // namespace

// The counts by kind, then the log's line count; as doubles: a log can hold
// more than 2^31 lines.
extern "C" SEXP count_log_kinds(SEXP log_file, SEXP warning_texts, SEXP change_texts) {
  if (TYPEOF(log_file) != STRSXP || XLENGTH(log_file) != 1 || STRING_ELT(log_file, 0) == NA_STRING)
    Rf_error("\nThe log file name is not one string.");
  if (!is_text_vector(warning_texts) || !is_text_vector(change_texts))
    Rf_error("\nThe texts of the log kinds are not character vectors without NA.");
  const R_xlen_t warning_count = XLENGTH(warning_texts);
  const R_xlen_t change_count = XLENGTH(change_texts);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, warning_count + change_count + 1));
  double* counts = REAL(result);
  FailureText failure;
  const bool ok = run_guarded(failure, [&] {
    std::vector<std::string> warnings, changes;
    for (R_xlen_t i = 0; i < warning_count; ++i) warnings.emplace_back(CHAR(STRING_ELT(warning_texts, i)));
    for (R_xlen_t i = 0; i < change_count; ++i) changes.emplace_back(CHAR(STRING_ELT(change_texts, i)));
    const std::vector<uint64_t> found =
        harmonization::count_log_kinds(CHAR(STRING_ELT(log_file, 0)), warnings, changes);
    for (size_t k = 0; k < found.size(); ++k) counts[k] = static_cast<double>(found[k]);
  });
  UNPROTECT(1);
  if (!ok) raise_failure(failure);
  return result;
}
