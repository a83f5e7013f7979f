// R services behind base/platform.h.
#include "../base/platform.h"

#include <cstdarg>

#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>

#include "../base/exception.h"
#include "../base/thread_pool.h"

double platform_strtod(const char* text, char** end) { return R_strtod(text, end); }

double platform_qchisq(double p, double df, bool lower_tail, bool log_p) {
  return Rf_qchisq(p, df, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

double platform_pchisq(double x, double df, bool lower_tail, bool log_p) {
  return Rf_pchisq(x, df, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

double platform_qnorm(double p, double mu, double sigma, bool lower_tail, bool log_p) {
  return Rf_qnorm5(p, mu, sigma, lower_tail ? 1 : 0, log_p ? 1 : 0);
}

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

void platform_rng_begin() { GetRNGstate(); }
double platform_unif_rand() { return unif_rand(); }
void platform_rng_end() { PutRNGstate(); }
