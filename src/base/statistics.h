// Descriptive statistics of the reports. n is the number of values.
#ifndef TALVENOR_BASE_STATISTICS_H
#define TALVENOR_BASE_STATISTICS_H

#include <cstddef>

#include <cmath>
#include <cstdint>
#include <cstring>

double stat_mean(const double* values, unsigned int n);
// stat_mean's refinement, given the long double sum of the values in order.
double stat_mean_of_sum(const double* values, unsigned int n, long double sum);
double stat_sd(const double* values, unsigned int n, double mean);
double stat_skewness(const double* values, unsigned int n, double mean, double sd);
double stat_kurtosis(const double* values, unsigned int n, double mean, double sd);
// Both of the above in one pass.
void stat_higher_moments(const double* values, unsigned int n, double mean, double sd,
                         double* skewness, double* kurtosis);
// The two below take values sorted ascending; quantile is type 7 (R's default).
// The loops behind stat_mean_of_sum, stat_sd and stat_higher_moments, going
// on from partial sums for callers that run them in pieces: the sums of
// values[i] - mean (in long double), of (values[i] - mean)^2 (the
// difference in double, the square in long double), and of z^3 and z^4 for
// z = (values[i] - mean) / sd (in double).
long double stat_sum_of_differences(const double* values, size_t n, long double mean,
                                    long double sum);
long double stat_sum_of_squares(const double* values, size_t n, double mean, long double sum);
void stat_sums_of_powers(const double* values, size_t n, double mean, double sd, double* cubes,
                         double* fourths);
// The figures of stat_mean_of_sum, stat_sd and stat_higher_moments for the
// first counts[f] values, f < k, counts ascending, sums[f] the long double
// sum of those values in order: the same sums in the same order, two
// prefixes a loop, so that their dependent additions overlap.
void stat_prefix_moments(const double* values, int k, const unsigned int* counts,
                         const long double* sums, double* means, double* sds, double* skewnesses,
                         double* kurtoses);
double stat_median(const double* sorted, unsigned int n);
double stat_quantile(const double* sorted, unsigned int n, double p);

// a exceeds b definitely: a - b > 1e-8 * 2^e, e the binary exponent of the
// larger magnitude (frexp's). Used by every threshold filter of the
// library, on every line: the exponent is read from the bits, and only
// zeros, subnormals, non-finite values and the ends of the range take the
// library's frexp and ldexp.
bool definitely_greater_general(double a, double b);
inline bool definitely_greater(double a, double b) {
  double larger = std::fabs(a) > std::fabs(b) ? a : b;
  uint64_t bits;
  std::memcpy(&bits, &larger, sizeof(bits));
  int biased = (int)((bits >> 52) & 0x7FF);
  if (biased < 64 || biased > 0x7FF - 64) return definitely_greater_general(a, b);
  // frexp's exponent is biased - 1022; 1e-8 times that power of two is
  // exact, as ldexp's result
  uint64_t scale_bits = (uint64_t)(biased + 1) << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof(scale));
  return (a - b) > 1e-8 * scale;
}
inline bool definitely_less(double a, double b) { return definitely_greater(b, a); }
// For a fixed threshold t the test above rises with a (false, then true)
// unless t lies within about 2e-8 below a power of two, where the tolerance
// doubles as a crosses that power. For the other thresholds this finds the
// largest a for which the test fails: definitely_greater(a, t) is then
// a > *cut for every a, NaN included. Returns false when t has no such
// cut known to be exact (that t, non-finite, or at the ends of the range).
bool definitely_greater_cut(double threshold, double* cut);

#endif
