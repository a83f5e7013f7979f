// perform_formatting: rewrites one result file (see formatting/formatter.h).
#include <cmath>
#include <chrono>
#include <limits>
#include <memory>

#include "../formatting/formatter.h"
#include "../instructions/gwafile.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

namespace {

// Figures of one run, plain values only: they outlive every library object.
struct FormattingFigures {
  // Stays false when genomic control is off, and inflation_factor_value is then NULL in the
  // result.
  bool genomic_control = false;
  // True only when lambda was computed in this run instead of being supplied by the GwaFile; it
  // decides whether inflation_factor_stats is filled.
  bool estimated = false;
  double lambda = std::numeric_limits<double>::quiet_NaN();
  double lambda_seconds = 0.0, lambda_lines = 0.0, lambda_used = 0.0;
  double format_seconds = 0.0, format_lines = 0.0, format_written = 0.0;
};

// Wall time: processor time would add up the worker threads.
typedef std::chrono::steady_clock Clock;

double seconds_between(Clock::time_point start, Clock::time_point stop) {
  return std::chrono::duration<double>(stop - start).count();
}

void run_formatting(Descriptor* descriptor, FormattingFigures& figures) {
  std::unique_ptr<Formatter> formatter(new Formatter());
  std::unique_ptr<GwaFile> gwafile(
      new GwaFile(descriptor, GwaFile::FORMATTING_CHECKS, GwaFile::FORMATTING_CHECKS_COUNT));
  formatter->open_gwafile(gwafile.get());
  formatter->process_header();

  // NaN means "no lambda": format() receives it when genomic control is off, and the same value
  // coming from the getter means that lambda must be estimated first.
  double lambda = std::numeric_limits<double>::quiet_NaN();
  if (gwafile->is_genomic_control_on()) {
    figures.genomic_control = true;
    lambda = gwafile->get_genomic_control_lambda();
    if (std::isnan(lambda)) {
      int lines = 0, used = 0;
      Clock::time_point start = Clock::now();
      lambda = formatter->calculate_lambda(lines, used);
      Clock::time_point stop = Clock::now();
      figures.estimated = true;
      figures.lambda_seconds = seconds_between(start, stop);
      figures.lambda_used = used;
      figures.lambda_lines = lines;
    }
    figures.lambda = lambda;
  }

  int lines = 0, written = 0;
  Clock::time_point start = Clock::now();
  formatter->format(lambda, '\t', lines, written);
  Clock::time_point stop = Clock::now();
  figures.format_seconds = seconds_between(start, stop);
  figures.format_lines = lines;
  figures.format_written = written;

  formatter->close_gwafile();
}

// The result is unprotected on return, so the caller must store or protect it before the next
// allocation.
SEXP numeric3(double a, double b, double c) {
  SEXP vector = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(vector)[0] = a;
  REAL(vector)[1] = b;
  REAL(vector)[2] = c;
  UNPROTECT(1);
  return vector;
}

}  // namespace

extern "C" SEXP perform_formatting(SEXP descriptor_pointer) {
  Descriptor* descriptor = (Descriptor*)pointer_argument(
      descriptor_pointer, "\nThe external Descriptor pointer argument is NULL.",
      "\nThe external Descriptor pointer argument has an incorrect type.");

  // Kept outside the guarded body because the R list is built from these figures once the library
  // objects are gone. An R allocation can fail with a jump that would skip C++ destructors, so
  // none is made inside the body.
  FormattingFigures figures;
  FailureText failure;
  bool ok = run_guarded(failure, [&] { run_formatting(descriptor, figures); });
  if (!ok) raise_failure(failure);

  const char* name = descriptor->get_name();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, Rf_mkChar("name"));
  SET_STRING_ELT(names, 1, Rf_mkChar("inflation_factor_value"));
  SET_STRING_ELT(names, 2, Rf_mkChar("inflation_factor_stats"));
  SET_STRING_ELT(names, 3, Rf_mkChar("formatting_stats"));
  SET_VECTOR_ELT(result, 0, name != nullptr ? Rf_mkString(name) : Rf_ScalarString(NA_STRING));
  // A new R list holds NULL in every slot, so a skipped assignment leaves the element present but
  // NULL. With a supplied lambda of 1.05, inflation_factor_value is 1.05 and
  // inflation_factor_stats stays NULL.
  if (figures.genomic_control) SET_VECTOR_ELT(result, 1, Rf_ScalarReal(figures.lambda));
  if (figures.estimated) {
    // The order is seconds, lines used, lines: the two counts are swapped relative to the order in
    // which calculate_lambda fills them. The formatting figures below follow the same pattern.
    SET_VECTOR_ELT(result, 2,
                   numeric3(figures.lambda_seconds, figures.lambda_used, figures.lambda_lines));
  }
  SET_VECTOR_ELT(result, 3,
                 numeric3(figures.format_seconds, figures.format_written, figures.format_lines));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}
