// Skewness and kurtosis of the effects without the most significant markers.
#include "meta_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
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
  std::unique_ptr<Scratch> effect_memory;
  try {
    effect_memory.reset(new Scratch(static_cast<size_t>(n) * sizeof(double)));
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(n * sizeof(double)));
  }
  double* effects = static_cast<double*>(effect_memory->get());
  // Least significant marker first.
  for (int i = 0; i < n; ++i) effects[i] = pairs[n - 1 - i].value;
  std::free(pairs);
  pairs = nullptr;
  // The statistics helpers' figures of each prefix, with the same sums in
  // the same order: the prefixes are nested, so the first sum of each is a
  // point of one running sum, and skewness and kurtosis share their loop.
  unsigned int counts[FRACTIONS_COUNT];
  long double sums[FRACTIONS_COUNT];
  long double sum = 0.0L;
  unsigned int i = 0;
  for (int f = 0; f < FRACTIONS_COUNT; ++f) {
    counts[f] = static_cast<unsigned int>(n * RATIO_FRACTIONS[f]);
    for (; i < counts[f]; ++i) sum += effects[i];
    sums[f] = sum;
  }
  double means[FRACTIONS_COUNT], sds[FRACTIONS_COUNT];
  stat_prefix_moments(effects, FRACTIONS_COUNT, counts, sums, means, sds, skewness_by_fraction,
                      kurtosis_by_fraction);
}
