// The few services of the R interpreter that the library uses, behind plain
// C++ declarations so that no subsystem sees the R object API. Implemented in
// host/platform.cpp.
#ifndef TALVENOR_BASE_PLATFORM_H
#define TALVENOR_BASE_PLATFORM_H

#include <cstdint>

// R's own number parser (accepts "Inf", "NaN", hex, ...; not "NA"); *end as strtod.
double platform_strtod(const char* text, char** end);
// Chi-square (1 df unless stated) and normal distribution functions of R.
double platform_qchisq(double p, double df, bool lower_tail, bool log_p);
double platform_pchisq(double x, double df, bool lower_tail, bool log_p);
double platform_qnorm(double p, double mu, double sigma, bool lower_tail, bool log_p);
// Console output (R's console; never stdout).
void platform_printf(const char* format, ...);
// Throws UserInterrupt when the user has asked to stop. Cheap enough to call
// every few thousand lines; call it at most every ~64k lines in hot loops.
// Safe on worker threads too, where it throws once the work must stop
// (base/thread_pool.h); every other service here is main-thread only,
// except the pure maths and the number parser.
void check_user_interrupt();
// The progress line of a long pass over one file, on the console, for the
// host's interactive sessions only (the host decides; elsewhere these do
// nothing). Main thread only; begin and end pair up (ProgressLine in
// io/read_progress.h does it), and a begin inside a running pass is ignored
// with its end. update is cheap: call it next to check_user_interrupt().
// total_bytes is the size on disk (0: unknown), bytes_done the position in
// it (the compressed position for gzip).
void progress_begin(const char* label, int64_t total_bytes);
void progress_update(int64_t bytes_done, uint64_t lines_done);
void progress_end();
// R's uniform generator; the caller brackets a run with begin/end.
void platform_rng_begin();
double platform_unif_rand();
void platform_rng_end();

#endif
