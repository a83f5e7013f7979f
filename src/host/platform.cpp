// R services behind base/platform.h.
#include "../base/platform.h"

#include <chrono>
#include <cstdarg>
#include <memory>
#include <string>

#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>

#include "../base/exception.h"
#include "../base/progress.h"
#include "../base/thread_pool.h"

// R_strtod expects a point as the decimal mark whatever the locale, and reads "NA" as R's missing
// value.
double platform_strtod(const char* text, char** end) { return R_strtod(text, end); }

// R's distribution functions take their switches as int, hence the explicit 1 and 0 here and in
// the two wrappers below.
double platform_qchisq(double p, double df, bool lower_tail, bool log_p) {
  return Rf_qchisq(p, df, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

double platform_pchisq(double x, double df, bool lower_tail, bool log_p) {
  return Rf_pchisq(x, df, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

double platform_qnorm(double p, double mu, double sigma, bool lower_tail, bool log_p) {
  return Rf_qnorm5(p, mu, sigma, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

// Output goes to the R console and not to stdout, which R front ends may not show.
void platform_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Rvprintf(format, arguments);
  va_end(arguments);
}

static void check_interrupt_callback(void*) { R_CheckUserInterrupt(); }

void check_user_interrupt() {
  // A worker never touches R: it stops when its pool was told to.
  if (on_worker_thread()) {
    if (stop_requested()) throw UserInterrupt();
    return;
  }
  // R_CheckUserInterrupt would longjmp over our frames; inside
  // R_ToplevelExec the jump stops there and we unwind with an exception.
  if (R_ToplevelExec(check_interrupt_callback, nullptr) == FALSE) throw UserInterrupt();
}

// Must come before the first draw, and platform_rng_end after the last; without the latter, R's
// saved seed would not advance.
void platform_rng_begin() { GetRNGstate(); }
double platform_unif_rand() { return unif_rand(); }
void platform_rng_end() { PutRNGstate(); }

namespace {

// The one progress line of the running call. The R side turns it on (option
// talvenor.progress_line) only for an interactive session or a terminal and
// never when quiet; talvenor.progress_delay shortens the wait for tests.
struct ProgressConsole {
  int depth = 0;
  std::unique_ptr<ProgressMeter> meter;
  size_t shown_length = 0;
};
ProgressConsole progress_console;

double seconds_now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double numeric_option(const char* name, double fallback) {
  SEXP value = Rf_GetOption1(Rf_install(name));
  if ((TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP) && Rf_length(value) == 1) {
    double number = Rf_asReal(value);
    if (R_FINITE(number)) return number;
  }
  return fallback;
}

}  // namespace

void progress_begin(const char* label, int64_t total_bytes) {
  ProgressConsole& console = progress_console;
  if (console.depth++ > 0) return;
  SEXP wanted = Rf_GetOption1(Rf_install("talvenor.progress_line"));
  if (TYPEOF(wanted) != LGLSXP || Rf_length(wanted) != 1 || LOGICAL(wanted)[0] != TRUE) return;
  const double delay = numeric_option("talvenor.progress_delay", ProgressMeter::DEFAULT_DELAY);
  const int width = (int)numeric_option("width", 80);
  console.meter.reset(new ProgressMeter(label, total_bytes, seconds_now(), width, delay));
  console.shown_length = 0;
}

void progress_update(int64_t bytes_done, uint64_t lines_done) {
  ProgressConsole& console = progress_console;
  if (!console.meter) return;
  std::string text;
  if (!console.meter->update(bytes_done, lines_done, seconds_now(), &text)) return;
  // a shorter line than the last one would leave its tail behind
  const size_t length = text.size();
  if (length < console.shown_length) text.append(console.shown_length - length, ' ');
  console.shown_length = length;
  REprintf("\r%s", text.c_str());
}

void progress_end() {
  ProgressConsole& console = progress_console;
  if (console.depth == 0 || --console.depth > 0) return;
  if (console.meter && console.meter->drawn()) {
    std::string blank(console.shown_length, ' ');
    REprintf("\r%s\r", blank.c_str());
  }
  console.meter.reset();
}
