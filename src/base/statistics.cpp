#include "statistics.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "bits.h"

// Sums are accumulated in long double with R's refinement step, so that the
// reports agree with mean() and sd() to the last digit.
double stat_mean(const double* values, unsigned int n) {
  long double sum = 0.0L;
  for (unsigned int i = 0; i < n; ++i) sum += values[i];
  return stat_mean_of_sum(values, n, sum);
}

double stat_mean_of_sum(const double* values, unsigned int n, long double sum) {
  long double mean = sum / n;
  if (std::isfinite((double)mean)) {
    long double correction = 0.0L;
    for (unsigned int i = 0; i < n; ++i) correction += values[i] - mean;
    mean += correction / n;
  }
  return (double)mean;
}

double stat_sd(const double* values, unsigned int n, double mean) {
  long double sum = 0.0L;
  for (unsigned int i = 0; i < n; ++i) {
    long double d = values[i] - mean;
    sum += d * d;
  }
  unsigned int divisor = n - 1u;
  return std::sqrt((double)(sum / divisor));
}

void stat_higher_moments(const double* values, unsigned int n, double mean, double sd,
                         double* skewness, double* kurtosis) {
  double cubes = 0.0, fourths = 0.0;
  for (unsigned int i = 0; i < n; ++i) {
    double z = (values[i] - mean) / sd;
    cubes += z * z * z;
    fourths += z * z * z * z;
  }
  *skewness = cubes / n;
  *kurtosis = fourths / n - 3.0;
}

double stat_skewness(const double* values, unsigned int n, double mean, double sd) {
  double skewness, kurtosis;
  stat_higher_moments(values, n, mean, sd, &skewness, &kurtosis);
  return skewness;
}

double stat_kurtosis(const double* values, unsigned int n, double mean, double sd) {
  double skewness, kurtosis;
  stat_higher_moments(values, n, mean, sd, &skewness, &kurtosis);
  return kurtosis;
}

double stat_median(const double* sorted, unsigned int n) {
  if (n % 2u == 1u) return sorted[(n - 1u) / 2u];
  return (sorted[n / 2u - 1u] + sorted[n / 2u]) / 2.0;
}

// Hyndman and Fan's type 7, computed on R's 1-based index so that the
// fractional part rounds exactly as in quantile().
double stat_quantile(const double* sorted, unsigned int n, double p) {
  double index = 1.0 + (n - 1u) * p;
  double lower = std::floor(index);
  double f = index - lower;
  unsigned int i = (unsigned int)lower - 1u;
  if (f == 0.0) return sorted[i];
  if (f == 1.0 || i + 1u >= n) return sorted[i < n ? i : n - 1u];
  if (sorted[i + 1u] == sorted[i]) return sorted[i];
  return (1.0 - f) * sorted[i] + f * sorted[i + 1u];
}

bool definitely_greater_general(double a, double b) {
  int exponent = 0;
  std::frexp(std::fabs(a) > std::fabs(b) ? a : b, &exponent);
  return (a - b) > std::ldexp(1e-8, exponent);
}

bool definitely_greater_cut(double threshold, double* cut) {
  if (!std::isfinite(threshold)) return false;
  if (threshold != 0.0) {
    uint64_t bits;
    std::memcpy(&bits, &threshold, sizeof(bits));
    int biased = (int)((bits >> 52) & 0x7FF);
    if (biased < 64 || biased > 0x7FF - 64) return false;
    int exponent = 0;
    double fraction = std::frexp(threshold, &exponent);
    // Above a positive threshold the tolerance doubles where a reaches the
    // next power of two; the test must already hold there.
    if (threshold > 0.0 && fraction >= 1.0 - 4e-8) return false;
  }
  // Largest failing value between the threshold (fails) and +inf (holds).
  uint64_t failing = ordered_bits(threshold);
  uint64_t holding = ordered_bits(std::numeric_limits<double>::infinity());
  while (holding - failing > 1) {
    uint64_t middle = failing + (holding - failing) / 2;
    if (definitely_greater(from_ordered_bits(middle), threshold))
      holding = middle;
    else
      failing = middle;
  }
  *cut = from_ordered_bits(failing);
  return true;
}
