// Entry point of allele alignment. Argument checks run before any library
// object exists, because Rf_error does not return.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../harmonization/allele_aligner.h"
#include "../harmonization/allele_reference.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

namespace {

// Plain texts only: an R error here must not jump over a destructor.
struct RoleNames {
  // nullptr means that the role was not given. The texts belong to the R strings in `columns` and
  // are not copied, so they are valid only while that vector is.
  const char* chr = nullptr;
  const char* pos = nullptr;
  const char* effect_allele = nullptr;
  const char* other_allele = nullptr;
  const char* effect = nullptr;
  const char* odds_ratio = nullptr;
  const char* freq = nullptr;
  const char** signed_columns = nullptr;  // R_alloc'ed
  int signed_count = 0;
};

// The roles of a named character vector: chr, pos, effect_allele,
// other_allele, effect, odds_ratio, freq, and signed (any number of times).
RoleNames column_roles(SEXP columns) {
  if (Rf_isNull(columns)) Rf_error("\nThe column names are NULL.");
  if (!Rf_isString(columns)) Rf_error("\nThe column names must be a character vector.");
  SEXP names = Rf_getAttrib(columns, R_NamesSymbol);
  if (Rf_isNull(names)) Rf_error("\nThe column names must be named by their roles.");
  RoleNames roles;
  // There can be no more signed columns than elements, so this length is enough; the extra one
  // avoids an empty request. R reclaims the memory when the call ends, also after an error.
  roles.signed_columns = (const char**)R_alloc((size_t)XLENGTH(columns) + 1, sizeof(char*));
  // Ties each role name to the field it fills. A role that may be given once needs a field and a
  // row here.
  struct Slot {
    const char* role;
    const char** column;
  } slots[] = {{"chr", &roles.chr},
               {"pos", &roles.pos},
               {"effect_allele", &roles.effect_allele},
               {"other_allele", &roles.other_allele},
               {"effect", &roles.effect},
               {"odds_ratio", &roles.odds_ratio},
               {"freq", &roles.freq}};
  for (R_xlen_t i = 0; i < XLENGTH(columns); ++i) {
    const char* role = CHAR(STRING_ELT(names, i));
    SEXP element = STRING_ELT(columns, i);
    // NA is tested first because CHAR() of it is the text "NA", which would pass as a column name.
    if (element == NA_STRING || is_blank(CHAR(element)))
      Rf_error("\nThe '%s' column name is blank.", role);
    const char* column = CHAR(element);
    // Handled ahead of the table because this role may repeat, while the others are refused the
    // second time.
    if (std::strcmp(role, "signed") == 0) {
      roles.signed_columns[roles.signed_count++] = column;
      continue;
    }
    bool known = false;
    for (Slot& slot : slots) {
      if (std::strcmp(role, slot.role) != 0) continue;
      if (*slot.column != nullptr) Rf_error("\nThe '%s' column role is given twice.", role);
      *slot.column = column;
      known = true;
    }
    if (!known) Rf_error("\nThe column role '%s' is not known.", role);
  }
  // Built after the loop because it copies the pointers as they are now. The effect, odds ratio,
  // frequency and signed columns remain optional.
  const char* required[] = {roles.chr, roles.pos, roles.effect_allele, roles.other_allele};
  const char* required_names[] = {"chr", "pos", "effect_allele", "other_allele"};
  for (int r = 0; r < 4; ++r) {
    if (required[r] == nullptr) Rf_error("\nThe '%s' column is not given.", required_names[r]);
  }
  return roles;
}

}  // namespace

// Works in three stages: arguments are checked with plain pointers and numbers, the alignment runs
// inside run_guarded, and the R result is built afterwards. Returns the line counts as a numeric
// vector named by status, with the panel's totals as attributes.
extern "C" SEXP perform_allele_alignment(SEXP input_file, SEXP output_file, SEXP vcf_file,
                                         SEXP columns, SEXP separator, SEXP margin,
                                         SEXP frequency_field, SEXP drop, SEXP log_file) {
  const char* input_name = nonblank_string_argument(input_file, "The input file name");
  const char* output_name = nonblank_string_argument(output_file, "The output file name");
  const char* vcf_name = nonblank_string_argument(vcf_file, "The VCF file name");
  const RoleNames roles = column_roles(columns);
  const char* separator_text = string_argument(separator, "The field separator");
  // The length is in bytes, so a tab passes while a character that UTF-8 writes in two bytes is
  // refused.
  if (std::strlen(separator_text) != 1)
    Rf_error("\nThe field separator must be a single character.");
  // The comparisons are negated so that NaN and NA fail them as well. An integer vector such as 0L
  // is refused too, since only doubles pass Rf_isReal.
  if (!Rf_isReal(margin) || XLENGTH(margin) != 1 || !(REAL(margin)[0] >= 0) ||
      !(REAL(margin)[0] < 0.5))
    Rf_error("\nThe palindromic margin must be one number from 0 to below 0.5.");
  const char* field_name = nonblank_string_argument(frequency_field, "The frequency field name");
  AlignmentSettings settings;  // plain data
  settings.separator = separator_text[0];
  settings.palindromic_margin = REAL(margin)[0];
  if (!Rf_isNull(drop)) {
    if (!Rf_isString(drop)) Rf_error("\nThe statuses to drop must be a character vector.");
    for (R_xlen_t i = 0; i < XLENGTH(drop); ++i) {
      const char* status = CHAR(STRING_ELT(drop, i));
      bool known = false;
      // The accepted words come from allele_status_name itself, so they match the names on the
      // result.
      for (int s = 0; s < ALLELE_STATUS_COUNT; ++s) {
        if (std::strcmp(status, allele_status_name((AlleleStatus)s)) == 0) {
          settings.drop[s] = true;
          known = true;
        }
      }
      if (!known) Rf_error("\nThe status '%s' is not an alignment status.", status);
    }
  }
  const char* log_name =
      Rf_isNull(log_file) ? nullptr : nonblank_string_argument(log_file, "The log file name");

  // Declared outside the guarded block, since the aligner and the reference are gone when the
  // result is built.
  uint64_t counts[ALLELE_STATUS_COUNT] = {};
  uint64_t indexed = 0, with_frequency = 0;
  FailureText failure;
  // Objects with destructors live inside this lambda, so they are destroyed before raise_failure
  // is reached.
  bool ok = run_guarded(failure, [&] {
    AlignmentColumns names;
    names.chr = roles.chr;
    names.pos = roles.pos;
    names.effect_allele = roles.effect_allele;
    names.other_allele = roles.other_allele;
    names.effect = roles.effect;
    names.odds_ratio = roles.odds_ratio;
    names.freq = roles.freq;
    names.signed_columns.assign(roles.signed_columns, roles.signed_columns + roles.signed_count);
    std::unique_ptr<AlleleAligner> aligner(new AlleleAligner());
    std::unique_ptr<AlleleReference> reference(new AlleleReference());
    aligner->open_input_file(input_name, settings.separator);
    aligner->keep_intact(vcf_name);
    // The header is handled before the output is opened, so an exception thrown up to this point
    // leaves open_output_file uncalled.
    aligner->process_header(names);
    aligner->open_output_file(output_name);
    if (log_name != nullptr) aligner->open_log_file(log_name);
    aligner->load_reference(reference.get(), vcf_name, field_name);
    aligner->align(*reference, settings);
    aligner->write_log(vcf_name, *reference, settings, field_name);
    aligner->close_files();
    // Copied only after the files are closed, so a failure in any earlier step never reaches the
    // counts.
    std::memcpy(counts, aligner->status_counts, sizeof(counts));
    indexed = reference->record_count();
    with_frequency = reference->frequency_count();
  });
  if (!ok) raise_failure(failure);

  // Each allocation below may start R's garbage collector, so every new object is protected until
  // it hangs on the result.
  SEXP result = PROTECT(Rf_allocVector(REALSXP, ALLELE_STATUS_COUNT));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, ALLELE_STATUS_COUNT));
  for (int s = 0; s < ALLELE_STATUS_COUNT; ++s) {
    // Doubles, because R's integers have 32 bits; counts up to 2^53 stay exact.
    REAL(result)[s] = (double)counts[s];
    SET_STRING_ELT(names, s, Rf_mkChar(allele_status_name((AlleleStatus)s)));
  }
  Rf_setAttrib(result, R_NamesSymbol, names);
  // what the panel gave: its alleles, and those with a frequency
  SEXP indexed_value = PROTECT(Rf_ScalarReal((double)indexed));
  Rf_setAttrib(result, Rf_install("indexed"), indexed_value);
  SEXP frequency_value = PROTECT(Rf_ScalarReal((double)with_frequency));
  Rf_setAttrib(result, Rf_install("with_frequency"), frequency_value);
  // Matches the four PROTECT calls above: the result, its names and the two attribute values.
  // Another protected object must raise this number.
  UNPROTECT(4);
  return result;
}
