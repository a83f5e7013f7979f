// Entry points of the two harmonizations. Every setting arrives as a plain
// argument; the checks below run before any library object exists, because
// Rf_error does not return.
#include <memory>

#include "../harmonization/identifier_harmonizer.h"
#include "../harmonization/position_harmonizer.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

namespace {

// Runs the two harmonizations, one matching against a map file and the other against a VCF file.
// Each entry point first converts all its arguments, where a bad one ends the call with an R
// error, and then does the library work in a single guarded body. That body opens the files,
// processes the header, indexes the reference, harmonizes and closes, in that order. Two line
// counts are carried out of it in a plain array and returned to R, while any failure text is
// raised only after the library objects are destroyed.
bool blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t') return false;
  }
  return true;
}

// "\n<subject> is NULL." and its siblings; `blank_message` is the whole text
// used for a blank value.
const char* text_argument(SEXP value, const char* subject, const char* blank_message) {
  if (Rf_isNull(value)) Rf_error("\n%s is NULL.", subject);
  if (TYPEOF(value) != STRSXP) Rf_error("\n%s is not a string.", subject);
  if (XLENGTH(value) < 1) Rf_error("\n%s is empty.", subject);
  if (XLENGTH(value) > 1) Rf_error("\n%s has multiple values.", subject);
  const char* text = CHAR(STRING_ELT(value, 0));
  if (blank(text)) Rf_error("%s", blank_message);
  return text;
}

// Makes the same four checks in the same order as text_argument, but the messages quote the R
// argument's own name instead of a descriptive subject.
bool flag_argument(SEXP value, const char* name) {
  if (Rf_isNull(value)) Rf_error("\nThe '%s' argument is NULL.", name);
  if (TYPEOF(value) != LGLSXP) Rf_error("\nThe '%s' argument is not logical.", name);
  if (XLENGTH(value) < 1) Rf_error("\nThe '%s' argument is empty.", name);
  if (XLENGTH(value) > 1) Rf_error("\nThe '%s' argument has multiple values.", name);
  return LOGICAL(value)[0] != 0;
}

// Unlike the column and file names, the separator is not tested for blankness, because a space or
// a tab is a usable value here.
char separator_argument(SEXP value) {
  if (Rf_isNull(value)) Rf_error("\nThe field separator character is NULL.");
  if (TYPEOF(value) != STRSXP) Rf_error("\nThe field separator is not a character.");
  if (XLENGTH(value) < 1) Rf_error("\nThe field separator character is empty.");
  if (XLENGTH(value) > 1) Rf_error("\nThe field separator character has multiple values.");
  const char* text = CHAR(STRING_ELT(value, 0));
  // Testing text[0] first keeps text[1] from being read past the end of an empty string. The test
  // counts bytes: a tab passes, with the terminator in text[1], while a character that takes two
  // bytes in UTF-8 is refused.
  if (text[0] == '\0' || text[1] != '\0') Rf_error("\nThe field separator must be a single character.");
  return text[0];
}

// Hands back both names through `first` and `second`, as pointers into the R strings. The position
// in the vector alone fixes the role: for the map harmonization, element 1 names the reference
// allele column and element 2 the non-reference one.
void allele_arguments(SEXP value, const char* first_blank, const char* second_blank,
                      const char** first, const char** second) {
  if (Rf_isNull(value)) Rf_error("\nThe allele column names argument is NULL.");
  if (TYPEOF(value) != STRSXP) Rf_error("\nThe allele column names must be a character vector.");
  // One length test covers empty, single and overlong vectors, and makes both element reads below
  // valid.
  if (XLENGTH(value) != 2)
    Rf_error("\nThe allele column names must be a character vector of length 2.");
  *first = CHAR(STRING_ELT(value, 0));
  *second = CHAR(STRING_ELT(value, 1));
  if (blank(*first)) Rf_error("%s", first_blank);
  if (blank(*second)) Rf_error("%s", second_blank);
}

// The data lines written to the output and the lines written to the log.
SEXP line_counts(const double lines[2]) {
  // No PROTECT is needed, since nothing else is allocated before the vector is returned.
  SEXP counts = Rf_allocVector(REALSXP, 2);
  REAL(counts)[0] = lines[0];
  REAL(counts)[1] = lines[1];
  return counts;
}

}  // namespace

// Harmonizes by SNP ID against a map file. The arguments are checked in the order below, so when
// several are bad the error names the earliest one checked, which for the flags is `drop` before
// `vcf_alleles`.
extern "C" SEXP perform_harmonization_counted(SEXP input_file, SEXP output_file,
                                              SEXP map_file, SEXP chr_column, SEXP id_column,
                                              SEXP allele_columns, SEXP separator,
                                              SEXP vcf_alleles, SEXP drop, SEXP gzip) {
  const char* input_name =
      text_argument(input_file, "The input file name", "\nThe input file name is blank.");
  const char* output_name =
      text_argument(output_file, "The output file name", "\nThe output file name is blank.");
  const char* map_name =
      text_argument(map_file, "The map file name", "\nThe map file name is blank.");
  const char* chr_name = text_argument(chr_column, "The chromosome column name",
                                       "\nThe chromosome column name is blank.");
  const char* id_name =
      text_argument(id_column, "The SNP ID column name", "\nThe SNP ID column name is blank.");
  const char* ref_name = nullptr;
  const char* nonref_name = nullptr;
  allele_arguments(allele_columns, "\nThe reference allele column name is blank.",
                   "\nThe non-reference allele column name is blank.", &ref_name, &nonref_name);
  const char separator_char = separator_argument(separator);
  const bool drop_flag = flag_argument(drop, "drop");
  const bool vcf_alleles_flag = flag_argument(vcf_alleles, "vcf_alleles");
  const bool gzip_flag = flag_argument(gzip, "gzip");

  // Filled at the end of the guarded body. After a failure raise_failure does not return, so
  // line_counts only sees values from a completed run.
  double lines[2] = {0, 0};
  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    // Owned inside the body, so the harmonizer is destroyed on success and on an exception alike,
    // and in both cases before any R error is raised.
    std::unique_ptr<Harmonizer> harmonizer(new Harmonizer());
    harmonizer->open_input_file(input_name, chr_name, id_name, ref_name, nonref_name,
                                separator_char);
    harmonizer->keep_intact(map_name);
    harmonizer->open_output_file(output_name, gzip_flag);
    // The log has no name argument of its own: it is opened from the output file's name and shares
    // its gzip setting.
    harmonizer->open_log_file(output_name, gzip_flag);
    harmonizer->process_header();
    harmonizer->index_map(map_name);
    if (vcf_alleles_flag) harmonizer->harmonize_by_vcf_alleles(drop_flag);
    else harmonizer->harmonize(drop_flag);
    // Closing explicitly inside the body means that an exception from a close would still be
    // caught by run_guarded and keep the outputs from taking their final names.
    harmonizer->close_input_file();
    harmonizer->close_output_file();
    harmonizer->close_log_file();
    harmonizer->spellings.print();
    // Read while the harmonizer still exists. The counts travel as doubles because R has no 64-bit
    // integer type of its own.
    lines[0] = (double)harmonizer->output_lines;
    lines[1] = (double)harmonizer->log_lines;
  });
  if (!ok) raise_failure(failure);
  return line_counts(lines);
}

// Harmonizes by chromosome and position against a VCF file, following the same plan as the map
// version. The argument orders differ, though: here the ID column comes before the chromosome
// column, and the position column and `flip` are additional, so a caller cannot reuse the other
// argument list.
extern "C" SEXP perform_harmonization_by_pos_counted(SEXP input_file, SEXP output_file,
                                                     SEXP vcf_file, SEXP id_column,
                                                     SEXP chr_column, SEXP pos_column,
                                                     SEXP allele_columns, SEXP flip,
                                                     SEXP separator, SEXP drop, SEXP gzip) {
  const char* input_name =
      text_argument(input_file, "The input file name", "\nThe input file name is blank.");
  const char* output_name =
      text_argument(output_file, "The output file name", "\nThe output file name is blank.");
  const char* vcf_name =
      text_argument(vcf_file, "The VCF file name", "\nThe VCF file name is blank.");
  const char* id_name =
      text_argument(id_column, "The SNP ID column name", "\nThe SNP ID column name is blank.");
  const char* chr_name = text_argument(chr_column, "The chromosome column name",
                                       "\nThe chromosome column name is blank.");
  const char* pos_name = text_argument(pos_column, "The chromosomal position column name",
                                       "\nThe chromosomal position column name is blank.");
  const char* first_name = nullptr;
  const char* second_name = nullptr;
  allele_arguments(allele_columns, "\nThe first allele column name is blank.",
                   "\nThe second allele column name is blank.", &first_name, &second_name);
  const bool flip_flag = flag_argument(flip, "flip");
  const char separator_char = separator_argument(separator);
  const bool drop_flag = flag_argument(drop, "drop");
  const bool gzip_flag = flag_argument(gzip, "gzip");

  double lines[2] = {0, 0};
  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    std::unique_ptr<Harmonizer2> harmonizer(new Harmonizer2());
    // harmonize() gets only a plain pointer to this object, which stays owned here because
    // print_summary() reads it after the files are closed.
    std::unique_ptr<Harmonizer2Log> log(new Harmonizer2Log());
    harmonizer->open_input_file(input_name, id_name, chr_name, pos_name, first_name,
                                second_name, separator_char);
    harmonizer->keep_intact(vcf_name);
    harmonizer->open_output_file(output_name, gzip_flag);
    harmonizer->open_log_file(output_name, gzip_flag);
    harmonizer->process_header();
    harmonizer->index_vcf(vcf_name);
    harmonizer->harmonize(flip_flag, drop_flag, log.get());
    harmonizer->close_input_file();
    harmonizer->close_output_file();
    harmonizer->close_log_file();
    log->print_summary();
    harmonizer->spellings.print();
    lines[0] = (double)harmonizer->output_lines;
    lines[1] = (double)harmonizer->log_lines;
  });
  if (!ok) raise_failure(failure);
  return line_counts(lines);
}

// The operations' own entry points return NULL, as they always have; the
// user functions call the counted forms above (data lines written, log
// lines written).
extern "C" SEXP perform_harmonization(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                                      SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  // The counts are dropped. A failure never gets back to this line, because the R error raised
  // inside the counted form jumps straight out to R.
  perform_harmonization_counted(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
  return R_NilValue;
}

extern "C" SEXP perform_harmonization_by_pos(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5,
                                             SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
                                             SEXP a11) {
  perform_harmonization_by_pos_counted(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
  return R_NilValue;
}
