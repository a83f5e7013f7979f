// Descriptive statistics of the reports.
#include "statistics.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "bits.h"
#include "compiler.h"

// Sums are accumulated in long double with R's refinement step, so that the
// reports agree with mean() and sd() to the last digit.
double stat_mean(const double* values, unsigned int n) {
  // This plain sum may carry rounding error; stat_mean_of_sum corrects for it in a second pass
  // over the same values.
  long double sum = 0.0L;
  for (unsigned int i = 0; i < n; ++i) sum += values[i];
  return stat_mean_of_sum(values, n, sum);
}

TALVENOR_NOINLINE long double stat_sum_of_differences(const double* values, size_t n,
                                                      long double mean, long double sum) {
  for (size_t i = 0; i < n; ++i) sum += values[i] - mean;
  return sum;
}

TALVENOR_NOINLINE long double stat_sum_of_squares(const double* values, size_t n, double mean,
                                                  long double sum) {
  for (size_t i = 0; i < n; ++i) {
    long double d = values[i] - mean;
    sum += d * d;
  }
  return sum;
}

TALVENOR_NOINLINE void stat_sums_of_powers(const double* values, size_t n, double mean, double sd,
                                           double* cubes_out, double* fourths_out) {
  // Local running sums spare a store and reload at each step: the output pointers have the element
  // type of values, so the compiler may have to assume that they overlap.
  double cubes = *cubes_out, fourths = *fourths_out;
  for (size_t i = 0; i < n; ++i) {
    double z = (values[i] - mean) / sd;
    cubes += z * z * z;
    fourths += z * z * z * z;
  }
  *cubes_out = cubes;
  *fourths_out = fourths;
}

// The differences from a first mean average to that mean's own rounding error, which is added
// back. A mean that is infinite in double skips this, since Inf - Inf would turn it into NaN. With
// n = 0 the first division gives NaN, which is returned.
double stat_mean_of_sum(const double* values, unsigned int n, long double sum) {
  long double mean = sum / n;
  if (std::isfinite((double)mean)) mean += stat_sum_of_differences(values, n, mean, 0.0L) / n;
  return (double)mean;
}

// Divides by n - 1, so a single value gives 0 / 0, a NaN, rather than a deviation of zero.
double stat_sd(const double* values, unsigned int n, double mean) {
  unsigned int divisor = n - 1u;
  return std::sqrt((double)(stat_sum_of_squares(values, n, mean, 0.0L) / divisor));
}

// The sums are divided by n although sd comes from n - 1. For 1, 2, 3 with mean 2 and sd 1, z is
// -1, 0, 1: skewness is 0 and kurtosis 2 / 3 - 3 = -2.33. Equal values have sd 0, so both results
// are NaN.
void stat_higher_moments(const double* values, unsigned int n, double mean, double sd,
                         double* skewness, double* kurtosis) {
  double cubes = 0.0, fourths = 0.0;
  stat_sums_of_powers(values, n, mean, sd, &cubes, &fourths);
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

namespace {

// Two prefixes a loop (see compiler.h for why these are functions).
TALVENOR_NOINLINE void correction_two(const double* values, unsigned int count, long double mean_a,
                                      long double mean_b, long double* a, long double* b) {
  long double sum_a = *a, sum_b = *b;
  for (unsigned int i = 0; i < count; ++i) {
    sum_a += values[i] - mean_a;
    sum_b += values[i] - mean_b;
  }
  *a = sum_a;
  *b = sum_b;
}

TALVENOR_NOINLINE void squares_two(const double* values, unsigned int count, double mean_a,
                                   double mean_b, long double* a, long double* b) {
  long double sum_a = *a, sum_b = *b;
  for (unsigned int i = 0; i < count; ++i) {
    long double d = values[i] - mean_a;
    long double e = values[i] - mean_b;
    sum_a += d * d;
    sum_b += e * e;
  }
  *a = sum_a;
  *b = sum_b;
}

// sums holds cubes then fourth powers of a, followed by the same two for b; the caller continues
// b's pair from elements 2 and 3.
TALVENOR_NOINLINE void powers_two(const double* values, unsigned int count, double mean_a,
                                  double sd_a, double mean_b, double sd_b, double* sums) {
  double cubes_a = sums[0], fourths_a = sums[1], cubes_b = sums[2], fourths_b = sums[3];
  for (unsigned int i = 0; i < count; ++i) {
    double z = (values[i] - mean_a) / sd_a;
    double y = (values[i] - mean_b) / sd_b;
    cubes_a += z * z * z;
    fourths_a += z * z * z * z;
    cubes_b += y * y * y;
    fourths_b += y * y * y * y;
  }
  sums[0] = cubes_a;
  sums[1] = fourths_a;
  sums[2] = cubes_b;
  sums[3] = fourths_b;
}

}  // namespace

// Each figure takes three stages, mean, deviation, powers, each needing the finished result of the
// one before. With counts 100 and 250, a shared loop covers 100 values and g goes on over the
// other 150 from its partial sum, which keeps its order of additions. Counts must ascend, as n_g -
// n_f is unsigned and would wrap; equal counts leave an empty rest.
void stat_prefix_moments(const double* values, int k, const unsigned int* counts,
                         const long double* sums, double* means, double* sds, double* skewnesses,
                         double* kurtoses) {
  int f = 0;
  for (; f + 1 < k; f += 2) {
    // Prefixes f and g: both over the shorter, then g alone over its rest.
    const int g = f + 1;
    const unsigned int n_f = counts[f], n_g = counts[g];
    long double mean_f = sums[f] / n_f, mean_g = sums[g] / n_g;
    long double correction_f = 0.0L, correction_g = 0.0L;
    correction_two(values, n_f, mean_f, mean_g, &correction_f, &correction_g);
    correction_g = stat_sum_of_differences(values + n_f, n_g - n_f, mean_g, correction_g);
    // The correction is computed regardless but dropped for a non-finite mean, as in
    // stat_mean_of_sum.
    if (std::isfinite((double)mean_f)) mean_f += correction_f / n_f;
    if (std::isfinite((double)mean_g)) mean_g += correction_g / n_g;
    means[f] = (double)mean_f;
    means[g] = (double)mean_g;

    long double squares_f = 0.0L, squares_g = 0.0L;
    // Uses the means already rounded to double, as stat_sd receives them; the long double ones
    // could change the last digits.
    squares_two(values, n_f, means[f], means[g], &squares_f, &squares_g);
    squares_g = stat_sum_of_squares(values + n_f, n_g - n_f, means[g], squares_g);
    sds[f] = std::sqrt((double)(squares_f / (n_f - 1u)));
    sds[g] = std::sqrt((double)(squares_g / (n_g - 1u)));

    double powers[4] = {0.0, 0.0, 0.0, 0.0};
    powers_two(values, n_f, means[f], sds[f], means[g], sds[g], powers);
    stat_sums_of_powers(values + n_f, n_g - n_f, means[g], sds[g], &powers[2], &powers[3]);
    skewnesses[f] = powers[0] / n_f;
    kurtoses[f] = powers[1] / n_f - 3.0;
    skewnesses[g] = powers[2] / n_g;
    kurtoses[g] = powers[3] / n_g - 3.0;
  }
  if (f < k) {
    // An odd last prefix goes alone.
    means[f] = stat_mean_of_sum(values, counts[f], sums[f]);
    sds[f] = stat_sd(values, counts[f], means[f]);
    stat_higher_moments(values, counts[f], means[f], sds[f], &skewnesses[f], &kurtoses[f]);
  }
}

// Needs n of at least 1. Five values give sorted[2], four the average of sorted[1] and sorted[2].
double stat_median(const double* sorted, unsigned int n) {
  if (n % 2u == 1u) return sorted[(n - 1u) / 2u];
  return (sorted[n / 2u - 1u] + sorted[n / 2u]) / 2.0;
}

// Hyndman and Fan's type 7, computed on R's 1-based index so that the
// fractional part rounds exactly as in quantile().
double stat_quantile(const double* sorted, unsigned int n, double p) {
  // For n = 4 and p = 0.25 the index is 1.75, so i is 0 and f 0.75: a quarter of sorted[0] plus
  // three quarters of sorted[1]. p = 1 gives index n and returns the last value.
  double index = 1.0 + (n - 1u) * p;
  double lower = std::floor(index);
  double f = index - lower;
  unsigned int i = (unsigned int)lower - 1u;
  if (f == 0.0) return sorted[i];
  if (f == 1.0 || i + 1u >= n) return sorted[i < n ? i : n - 1u];
  // Equal neighbours are returned as they are, since the weighted sum could round to a slightly
  // different number.
  if (sorted[i + 1u] == sorted[i]) return sorted[i];
  return (1.0 - f) * sorted[i] + f * sorted[i + 1u];
}

// For a = 1000 and a smaller b, frexp gives exponent 10, so the difference must exceed 1.024e-5. A
// NaN on either side makes the comparison false.
bool definitely_greater_general(double a, double b) {
  int exponent = 0;
  std::frexp(std::fabs(a) > std::fabs(b) ? a : b, &exponent);
  return (a - b) > std::ldexp(1e-8, exponent);
}

// Bisects over the bit patterns of doubles rather than their values, so the cut is exact to the
// last bit. For threshold 1.0 the tolerance is 2e-8 and the cut lies near 1.00000002. When the
// result is false, *cut is left unwritten.
bool definitely_greater_cut(double threshold, double* cut) {
  if (!std::isfinite(threshold)) return false;
  // Zero skips the exponent checks: any positive a is at least half of its 2^e, far above the
  // tolerance, so the cut is zero itself.
  if (threshold != 0.0) {
    uint64_t bits;
    std::memcpy(&bits, &threshold, sizeof(bits));
    int biased = (int)((bits >> 52) & 0x7FF);
    if (biased < 64 || biased > 0x7FF - 64) return false;
    int exponent = 0;
    // Take a threshold of 1 - 1.5e-8: just below 1 the tolerance is 1e-8 and the test holds, but
    // at 1 it becomes 2e-8 and the test fails again, so no single cut exists.
    double fraction = std::frexp(threshold, &exponent);
    // Above a positive threshold the tolerance doubles where a reaches the
    // next power of two; the test must already hold there.
    if (threshold > 0.0 && fraction >= 1.0 - 4e-8) return false;
  }
  // Largest failing value between the threshold (fails) and +inf (holds).
  uint64_t failing = ordered_bits(threshold);
  uint64_t holding = ordered_bits(std::numeric_limits<double>::infinity());
  // failing fails and holding holds throughout, so once they are neighbours failing is the largest
  // failing value. This relies on ordered_bits rising with the double it encodes.
  while (holding - failing > 1) {
    // Halving the distance avoids the overflow that adding the two 64-bit patterns could cause.
    uint64_t middle = failing + (holding - failing) / 2;
    if (definitely_greater(from_ordered_bits(middle), threshold))
      holding = middle;
    else
      failing = middle;
  }
  *cut = from_ordered_bits(failing);
  return true;
}
