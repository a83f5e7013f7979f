// The statistics and figures of a numeric collector from values in input
// order, without sorting them: the moment sums of the statistics helpers
// (same arithmetic, same order), order statistics by selection, the
// histogram and boxplot by counting.
//
// The steps share three passes over the values. Each moment sum is a chain
// of dependent additions; run beside the counting steps its latency hides
// behind their work. The inner loops are free of calls, so the accumulators
// stay in registers: the rare values that need a call (wanted buckets,
// boxplot outliers) are noted in a block buffer and handed over per block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "../base/exception.h"
#include "../plots/boxplot.h"
#include "../plots/histogram.h"
#include "meta_numeric.h"
#include "order_statistics.h"

namespace {

const size_t BLOCK = 512;

// The block loops live in functions of their own, called once a block: an
// accumulator that lives across a call (the hand-overs) is kept in memory
// by the compiler for its whole range, which would put a store and a load
// into every step of its chain.
#if defined(__GNUC__)
#define TALVENOR_NOINLINE __attribute__((noinline))
#else
#define TALVENOR_NOINLINE
#endif

// Pass 2 over one block: the squares about the mean go on from `squares`;
// the values of wanted buckets are noted with their targets.
TALVENOR_NOINLINE long double squares_and_targets(const double* values, size_t count,
                                                  double mean, long double squares,
                                                  const RankSelector& selector, int* hit_target,
                                                  double* hit_value, size_t* hits) {
  size_t noted = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = values[i];
    long double d = v - mean;
    squares += d * d;
    int t = selector.target_of(v);
    hit_target[noted] = t;
    hit_value[noted] = v;
    noted += t >= 0;
  }
  *hits = noted;
  return squares;
}

// Pass 3 over one block: the third and fourth powers of the standardized
// values go on from *sum3 and *sum4 (pointers, not a returned pair: the
// compiler would keep a returned pair in memory through the loop); the
// boxplot scan notes the outliers.
TALVENOR_NOINLINE void powers_and_scan(const double* values, size_t count, double mean, double sd,
                                       double* sum3_out, double* sum4_out, Boxplot::Scan& scan,
                                       double* outlier, size_t* outliers) {
  double sum3 = *sum3_out, sum4 = *sum4_out;
  size_t noted = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = values[i];
    double z = (v - mean) / sd;
    sum3 += z * z * z;
    sum4 += z * z * z * z;
    outlier[noted] = v;
    noted += scan.note(v);
  }
  *outliers = noted;
  *sum3_out = sum3;
  *sum4_out = sum4;
}

TALVENOR_NOINLINE void powers(const double* values, size_t count, double mean, double sd,
                              double* sum3_out, double* sum4_out) {
  double sum3 = 0.0, sum4 = 0.0;
  for (size_t i = 0; i < count; ++i) {
    double z = (values[i] - mean) / sd;
    sum3 += z * z * z;
    sum4 += z * z * z * z;
  }
  *sum3_out = sum3;
  *sum4_out = sum4;
}

// Pass 1: the sum of the differences to the first mean, with the selector's
// bucket counts and, when given, the histogram counts. Here the mean stays
// in a register too.
TALVENOR_NOINLINE long double correction_and_counts(const double* values, size_t count,
                                                    long double m, RankSelector& selector,
                                                    Histogram* histogram) {
  long double correction = 0.0L;
  if (histogram != nullptr)
    for (size_t i = 0; i < count; ++i) {
      double v = values[i];
      correction += v - m;
      histogram->add_value(v);
      selector.count(v);
    }
  else
    for (size_t i = 0; i < count; ++i) {
      double v = values[i];
      correction += v - m;
      selector.count(v);
    }
  return correction;
}

TALVENOR_NOINLINE long double correction_only(const double* values, size_t count,
                                              long double m) {
  long double correction = 0.0L;
  for (size_t i = 0; i < count; ++i) correction += values[i] - m;
  return correction;
}

}  // namespace

void MetaNumeric::analyze_unsorted(const double* values, int count, const FirstPass* first) {
  const unsigned int n_values = static_cast<unsigned int>(count);
  const size_t size = static_cast<size_t>(count);
  FirstPass made;
  if (first == nullptr) {
    for (size_t i = 0; i < size; ++i) made.add(values[i]);
    first = &made;
  }
  const double lo = first->lo, hi = first->hi;
  const double finite_lo = first->finite_lo, finite_hi = first->finite_hi;
  const int finite = first->finite;
  long double m = first->sum / n_values;
  const bool correct_mean = std::isfinite(static_cast<double>(m));
  min = lo;
  max = hi;

  try {
    RankSelector selector(n_values, lo, hi);
    if (histogram_on) {
      histogram = Histogram::start_unsorted(actual_name, values, count, 1000, finite_lo,
                                            finite_hi, finite);
    }
    Histogram* const counted = histogram;

    // Pass 1: the mean's correction sum, the histogram counts, the
    // selector's bucket counts.
    long double correction;
    if (selector.counting()) {
      correction = correction_and_counts(values, size, m, selector, counted);
    } else {
      correction = correction_only(values, size, m);
      for (size_t i = 0; i < size; ++i) selector.first_pass(values[i]);
      if (counted != nullptr)
        for (size_t i = 0; i < size; ++i) counted->add_value(values[i]);
    }
    if (correct_mean) m += correction / n_values;
    mean = static_cast<double>(m);
    if (counted != nullptr) {
      counted->finish_unsorted(finite);
      if (description != nullptr) counted->set_title(description);
    }

    // The ranks that stat_median, stat_quantile and the boxplot hinges read.
    std::vector<size_t> ranks;
    size_t quantile_rank[QUANTILES_COUNT];
    double quantile_fraction[QUANTILES_COUNT];
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      double index = 1.0 + (n_values - 1u) * quantiles[q][0];
      double lower = std::floor(index);
      quantile_fraction[q] = index - lower;
      quantile_rank[q] = static_cast<size_t>(lower) - 1u;
      ranks.push_back(quantile_rank[q]);
      ranks.push_back(std::min<size_t>(quantile_rank[q] + 1u, n_values - 1u));
    }
    ranks.push_back((n_values - 1u) / 2u);
    ranks.push_back(n_values / 2u);
    if (n_values >= 2) ranks.push_back(n_values / 2u - 1u);
    int hinge_ranks[4];
    Boxplot::hinge_ranks(count, hinge_ranks);
    for (int r : hinge_ranks) ranks.push_back(static_cast<size_t>(r));
    selector.plan(ranks);

    // Pass 2: the squares about the mean, the values of the wanted buckets.
    const double mean_value = mean;
    long double squares = 0.0L;
    if (selector.counting()) {
      int hit_target[BLOCK];
      double hit_value[BLOCK];
      for (size_t start = 0; start < size; start += BLOCK) {
        size_t hits = 0;
        squares = squares_and_targets(values + start, std::min(BLOCK, size - start), mean_value,
                                      squares, selector, hit_target, hit_value, &hits);
        for (size_t k = 0; k < hits; ++k) selector.gather(hit_target[k], hit_value[k]);
      }
    } else {
      for (size_t i = 0; i < size; ++i) {
        long double d = values[i] - mean_value;
        squares += d * d;
      }
    }
    sd = std::sqrt(static_cast<double>(squares / (n_values - 1u)));

    std::vector<double> at = selector.finish();
    auto value_at = [&](size_t rank) {
      return at[std::find(ranks.begin(), ranks.end(), rank) - ranks.begin()];
    };
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      size_t i = quantile_rank[q];
      double f = quantile_fraction[q];
      double a = value_at(i);
      double value = a;
      if (!(f == 0.0 || f == 1.0 || i + 1u >= n_values)) {
        double b = value_at(i + 1u);
        value = b == a ? a : (1.0 - f) * a + f * b;
      }
      quantiles[q][1] = value;
    }
    if (n_values % 2u == 1u)
      median = value_at((n_values - 1u) / 2u);
    else
      median = (value_at(n_values / 2u - 1u) + value_at(n_values / 2u)) / 2.0;

    // Pass 3: the third and fourth powers (double sums), the boxplot scan.
    const double sd_value = sd;
    double sum3 = 0.0, sum4 = 0.0;
    if (boxplot_on && std::isfinite(median)) {
      double hinge_values[4];
      for (int k = 0; k < 4; ++k) hinge_values[k] = value_at(static_cast<size_t>(hinge_ranks[k]));
      Boxplot::Scan scan(count, hinge_values);
      double outlier[BLOCK];
      for (size_t start = 0; start < size; start += BLOCK) {
        size_t outliers = 0;
        powers_and_scan(values + start, std::min(BLOCK, size - start), mean_value, sd_value,
                        &sum3, &sum4, scan, outlier, &outliers);
        scan.outliers.insert(scan.outliers.end(), outlier, outlier + outliers);
      }
      boxplot = Boxplot::create_scanned(actual_name, values, median, scan);
      if (boxplot != nullptr) {
        boxplot->set_summary(quantiles[0][1], quantiles[3][1], quantiles[4][1], quantiles[5][1],
                             quantiles[8][1]);
        if (description != nullptr) boxplot->set_title(description);
      }
    } else {
      powers(values, size, mean_value, sd_value, &sum3, &sum4);
    }
    skewness = sum3 / n_values;
    kurtosis = sum4 / n_values - 3.0;
  } catch (const std::bad_alloc&) {
    throw MetaException("MetaNumeric", "finalize()", __LINE__, 2, (int)(count * sizeof(double)));
  }
}
