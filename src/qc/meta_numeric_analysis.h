// The statistics and figures of a numeric collector from values streamed in
// input order, without sorting them: the moment sums of the statistics
// helpers (same arithmetic, same order), order statistics by selection, the
// histogram and boxplot by counting. Included by the collectors' sources.
#ifndef TALVENOR_QC_META_NUMERIC_ANALYSIS_H
#define TALVENOR_QC_META_NUMERIC_ANALYSIS_H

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

// Fills a collector's moments, quantiles, median and optional plots by calling each several times,
// so each must replay the same count values on every call. Extremes and mean come first, because
// later passes are set up from them. The selector needs its calls in a fixed order: first pass,
// plan with the ranks wanted, second pass, finish. Quantiles, median and hinges are read from its
// result, and the boxplot scan runs last since it starts from the hinges.
template <typename Each>
void MetaNumeric::analyze_values(Each each, int count, const double* any_values,
                                 const FirstPass* first) {
  const unsigned int n_values = static_cast<unsigned int>(count);
  // The moment sums run in loops of their own: mixed with the other steps,
  // their long double accumulators would live in memory.
  FirstPass made;
  if (first == nullptr) {
    each([&made](double v) { made.add(v); });
    first = &made;
  }
  const double lo = first->lo, hi = first->hi;
  const double finite_lo = first->finite_lo, finite_hi = first->finite_hi;
  const int finite = first->finite;
  long double m = first->sum / n_values;
  // The second pass adds the mean residual to reduce rounding error. An infinite mean must skip
  // it: for 1, 2 and infinity the residuals would sum to NaN and replace the infinity.
  if (std::isfinite(static_cast<double>(m))) {
    long double correction = 0.0L;
    each([&](double v) { correction += v - m; });
    m += correction / n_values;
  }
  mean = static_cast<double>(m);
  const double mean_value = mean;
  long double squares = 0.0L;
  each([&](double v) {
    long double d = v - mean_value;
    squares += d * d;
  });
  // A single finite value gives 0 / 0 here, so sd is NaN, and skewness and kurtosis follow it.
  sd = std::sqrt(static_cast<double>(squares / (n_values - 1u)));
  min = lo;
  max = hi;

  try {
    RankSelector selector(n_values, lo, hi);
    if (histogram_on) {
      histogram = Histogram::start_unsorted(actual_name, any_values, count, 1000, finite_lo,
                                            finite_hi, finite);
    }
    Histogram* const counted = histogram;
    if (counted != nullptr)
      each([&](double v) {
        selector.first_pass(v);
        counted->add_value(v);
      });
    else
      each([&](double v) { selector.first_pass(v); });
    if (counted != nullptr) {
      counted->finish_unsorted(finite);
      if (description != nullptr) counted->set_title(description);
    }

    // The ranks that stat_median, stat_quantile and the boxplot hinges read.
    std::vector<size_t> ranks;
    size_t quantile_rank[QUANTILES_COUNT];
    double quantile_fraction[QUANTILES_COUNT];
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      // A 1-based position: 10 values at 0.25 give 3.25, so zero-based rank 2 and fraction 0.25,
      // later blended as 0.75 * a + 0.25 * b.
      double index = 1.0 + (n_values - 1u) * quantiles[q][0];
      double lower = std::floor(index);
      quantile_fraction[q] = index - lower;
      quantile_rank[q] = static_cast<size_t>(lower) - 1u;
      ranks.push_back(quantile_rank[q]);
      ranks.push_back(std::min<size_t>(quantile_rank[q] + 1u, n_values - 1u));
    }
    ranks.push_back((n_values - 1u) / 2u);
    ranks.push_back(n_values / 2u);
    // For one value the unsigned subtraction would wrap to a huge rank.
    if (n_values >= 2) ranks.push_back(n_values / 2u - 1u);
    int hinge_ranks[4];
    Boxplot::hinge_ranks(count, hinge_ranks);
    for (int r : hinge_ranks) ranks.push_back(static_cast<size_t>(r));
    selector.plan(ranks);
    // The third and fourth powers (double sums) ride with the gathering.
    const double sd_value = sd;
    double sum3 = 0.0, sum4 = 0.0;
    each([&](double v) {
      // When sd is 0, a value equal to the mean gives 0 / 0, so both shape figures become NaN; the
      // selector takes v itself and is unaffected.
      double z = (v - mean_value) / sd_value;
      sum3 += z * z * z;
      sum4 += z * z * z * z;
      selector.second_pass(v);
    });
    skewness = sum3 / n_values;
    kurtosis = sum4 / n_values - 3.0;
    std::vector<double> at = selector.finish();
    // Results are matched to ranks by position, and repeated ranks resolve to the first. A rank
    // not pushed before plan would index past the end.
    auto value_at = [&](size_t rank) {
      return at[std::find(ranks.begin(), ranks.end(), rank) - ranks.begin()];
    };
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      size_t i = quantile_rank[q];
      double f = quantile_fraction[q];
      double a = value_at(i);
      double value = a;
      // With no fraction the neighbour is left out, as 0 times an infinite b would be NaN. Equal
      // neighbours skip the blend, which could round away from a.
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

    if (boxplot_on && std::isfinite(median)) {
      double hinge_values[4];
      for (int k = 0; k < 4; ++k) hinge_values[k] = value_at(static_cast<size_t>(hinge_ranks[k]));
      Boxplot::Scan scan(count, hinge_values);
      each([&](double v) { scan.add(v); });
      boxplot = Boxplot::create_scanned(actual_name, any_values, median, scan);
      if (boxplot != nullptr) {
        boxplot->set_summary(quantiles[0][1], quantiles[3][1], quantiles[4][1], quantiles[5][1],
                             quantiles[8][1]);
        if (description != nullptr) boxplot->set_title(description);
      }
    }
  } catch (const std::bad_alloc&) {
    throw MetaException("MetaNumeric", "finalize()", __LINE__, 2, (int)(count * sizeof(double)));
  }
}

#endif
