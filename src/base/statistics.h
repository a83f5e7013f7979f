// Descriptive statistics of the reports. n is the number of values.
#ifndef TALVENOR_BASE_STATISTICS_H
#define TALVENOR_BASE_STATISTICS_H

double stat_mean(const double* values, unsigned int n);
double stat_sd(const double* values, unsigned int n, double mean);
double stat_skewness(const double* values, unsigned int n, double mean, double sd);
double stat_kurtosis(const double* values, unsigned int n, double mean, double sd);
// The two below take values sorted ascending; quantile is type 7 (R's default).
double stat_median(const double* sorted, unsigned int n);
double stat_quantile(const double* sorted, unsigned int n, double p);

// a exceeds b definitely: a - b > 1e-8 * 2^e, e the binary exponent of the
// larger magnitude. Used by every threshold filter of the library.
bool definitely_greater(double a, double b);
bool definitely_less(double a, double b);

#endif
