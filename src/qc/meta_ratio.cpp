#include "meta_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "../base/exception.h"
#include "../base/platform.h"
#include "../base/statistics.h"
#include "value_sort.h"

namespace {
const char* const CLASS_NAME = "MetaRatio";
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const unsigned int HEAP_INCREMENT = 100000;
}  // namespace

const double MetaRatio::RATIO_FRACTIONS[MetaRatio::FRACTIONS_COUNT] = {0.5, 0.75, 0.95, 0.99,
                                                                       1.0};

namespace {

// Calls f(i, v) for every value, where i is the first prefix holding it
// (prefix k holds the first counts[k] values; counts ascend).
template <typename F>
void by_first_prefix(const double* values, const unsigned int* counts, F f) {
  unsigned int i = 0;
  for (int k = 0; k < MetaRatio::FRACTIONS_COUNT; ++k)
    for (; i < counts[k]; ++i) f(k, values[i]);
}

}  // namespace

// The statistics helpers' mean, sd, skewness and kurtosis of every prefix,
// one pass for each of their sums instead of one per prefix: each sum still
// adds the same terms in the same order.
void MetaRatio::moments_of_prefixes(const double* values, const unsigned int* counts) {
  const int K = FRACTIONS_COUNT;
  long double sums[K];
  {
    long double sum = 0.0L;
    unsigned int i = 0;
    for (int k = 0; k < K; ++k) {
      for (; i < counts[k]; ++i) sum += values[i];
      sums[k] = sum;
    }
  }
  long double means[K], corrections[K] = {};
  for (int k = 0; k < K; ++k) means[k] = sums[k] / counts[k];
  by_first_prefix(values, counts, [&](int first, double v) {
    for (int k = first; k < K; ++k) corrections[k] += v - means[k];
  });
  double mean[K];
  for (int k = 0; k < K; ++k) {
    if (std::isfinite((double)means[k])) means[k] += corrections[k] / counts[k];
    mean[k] = (double)means[k];
  }
  long double squares[K] = {};
  by_first_prefix(values, counts, [&](int first, double v) {
    for (int k = first; k < K; ++k) {
      long double d = v - mean[k];
      squares[k] += d * d;
    }
  });
  double sd[K];
  for (int k = 0; k < K; ++k) sd[k] = std::sqrt((double)(squares[k] / (counts[k] - 1u)));
  double cubes[K] = {}, fourths[K] = {};
  by_first_prefix(values, counts, [&](int first, double v) {
    for (int k = first; k < K; ++k) {
      double z = (v - mean[k]) / sd[k];
      cubes[k] += z * z * z;
      fourths[k] += z * z * z * z;
    }
  });
  for (int k = 0; k < K; ++k) {
    skewness_by_fraction[k] = cubes[k] / counts[k];
    kurtosis_by_fraction[k] = fourths[k] / counts[k] - 3.0;
  }
}

MetaRatio::MetaRatio(MetaNumeric* effect_source, MetaNumeric* stderr_source,
                     unsigned int heap_size)
    : effect_source(effect_source), stderr_source(stderr_source), heap_size(heap_size) {
  static const char* const METHOD = "MetaRatio( MetaNumeric*, MetaNumeric*, unsigned int )";
  for (int i = 0; i < FRACTIONS_COUNT; ++i) {
    skewness_by_fraction[i] = NOT_A_NUMBER;
    kurtosis_by_fraction[i] = NOT_A_NUMBER;
  }
  if (effect_source == nullptr) throw MetaException(CLASS_NAME, METHOD, __LINE__, 0, "effect_source");
  if (stderr_source == nullptr) throw MetaException(CLASS_NAME, METHOD, __LINE__, 0, "stderr_source");
  if (heap_size == 0) throw MetaException(CLASS_NAME, METHOD, __LINE__, 1, "heap_size");
  pairs = static_cast<KeyedValue*>(std::malloc(static_cast<size_t>(heap_size) * sizeof(KeyedValue)));
  if (pairs == nullptr)
    throw MetaException(CLASS_NAME, METHOD, __LINE__, 2, (int)(heap_size * 8));
}

MetaRatio::~MetaRatio() { std::free(pairs); }

double MetaRatio::get_memory_usage() const {
  return (16.0 * n + 8.0 * heap_size + 80.0) / 1048576.0;
}

void MetaRatio::put(char*) {
  if (!effect_source->is_numeric() || !stderr_source->is_numeric()) return;
  if (effect_source->is_current_na() || stderr_source->is_current_na()) return;
  // A filtered copy whose source held an implausible value is neither
  // missing nor current: there is no pair on such a line.
  if (!effect_source->is_current_valid() || !stderr_source->is_current_valid()) return;
  if (pairs == nullptr) return;
  double e = effect_source->get_current_value();
  double s = stderr_source->get_current_value();
  double ratio = e / s;
  // The records are only ordered by p, the upper chi-square tail of ratio^2,
  // which falls as ratio^2 rises: ordering by -ratio^2 is the same order
  // without a distribution function per line (ties of p, where it
  // underflows to 0, are ordered by the statistic).
  double p = -(ratio * ratio);
  if (static_cast<unsigned int>(n) >= heap_size) {
    unsigned int new_size = heap_size + HEAP_INCREMENT;
    KeyedValue* grown = static_cast<KeyedValue*>(std::realloc(pairs, static_cast<size_t>(new_size) * sizeof(KeyedValue)));
    if (grown == nullptr) {
      std::free(pairs);
      pairs = nullptr;
      n = 0;
      throw MetaException(CLASS_NAME, "put( char* )", __LINE__, 3, (int)(new_size * 8));
    }
    pairs = grown;
    heap_size = new_size;
  }
  pairs[n].key = p;
  pairs[n].value = e;
  ++n;
}

void MetaRatio::finalize() {
  if (pairs == nullptr || n == 0) {
    for (int i = 0; i < FRACTIONS_COUNT; ++i) {
      skewness_by_fraction[i] = NOT_A_NUMBER;
      kurtosis_by_fraction[i] = NOT_A_NUMBER;
    }
    std::free(pairs);
    pairs = nullptr;
    return;
  }
  // Ties in p keep input order, so the figures do not depend on the sort.
  try {
    sort_keyed_values(pairs, static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(n * sizeof(KeyedValue)));
  }
  double* effects = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
  if (effects == nullptr)
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(n * sizeof(double)));
  // Least significant marker first.
  for (int i = 0; i < n; ++i) effects[i] = pairs[n - 1 - i].value;
  std::free(pairs);
  pairs = nullptr;
  unsigned int counts[FRACTIONS_COUNT];
  for (int f = 0; f < FRACTIONS_COUNT; ++f)
    counts[f] = static_cast<unsigned int>(n * RATIO_FRACTIONS[f]);
  moments_of_prefixes(effects, counts);
  std::free(effects);
}
