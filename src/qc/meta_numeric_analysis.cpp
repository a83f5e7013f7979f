// The statistics and figures of numeric collectors from values in input
// order, without sorting them: the moment sums of the statistics helpers
// (same arithmetic, same order), order statistics by selection, the
// histogram and boxplot by counting.
//
// The steps share four passes over the values. Each moment sum is a chain
// of dependent additions whose latency, not the work around it, sets the
// pace of a pass: beside the counting steps it costs little more than
// alone (collectors run on threads of their own, not in pairs). The inner
// loops are free of calls, so the accumulators stay in registers; the rare
// values that need a call (wanted buckets, boxplot outliers) are noted in
// a block buffer and handed over per block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "../base/compiler.h"
#include "../base/exception.h"
#include "../base/platform.h"
#include "../base/statistics.h"
#include "../plots/boxplot.h"
#include "../plots/histogram.h"
#include "meta_numeric.h"
#include "order_statistics.h"
#include "value_sort.h"

namespace {

const size_t BLOCK = 512;

// The kernels are functions of their own (see compiler.h); the
// statistics helpers' loops serve where a pass has nothing beside its sum.

// The first pass: the sum in input order, the extremes and the finite
// values.
struct FirstPass {
  long double sum = 0.0L;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  double finite_lo = lo, finite_hi = hi;
  int finite = 0;
  void add(double v) {
    sum += v;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
    if (v - v == 0.0) {
      ++finite;
      if (v < finite_lo) finite_lo = v;
      if (v > finite_hi) finite_hi = v;
    }
  }
};

TALVENOR_NOINLINE void first_pass(const double* values, size_t count, FirstPass* out) {
  FirstPass pass = *out;
  for (size_t i = 0; i < count; ++i) pass.add(values[i]);
  *out = pass;
}

// Pass 1: the sum of the differences to the first mean, with the
// selector's bucket counts and, when given, the histogram counts.
template <bool HISTOGRAM>
TALVENOR_NOINLINE long double correction_and_counts(const double* values, size_t count,
                                                    long double m, long double correction,
                                                    RankSelector& selector,
                                                    Histogram* histogram) {
  for (size_t i = 0; i < count; ++i) {
    double v = values[i];
    correction += v - m;
    if (HISTOGRAM) histogram->add_value(v);
    selector.count(v);
  }
  return correction;
}

// A block's values of wanted buckets, with their targets.
struct Hits {
  int target[BLOCK];
  double value[BLOCK];
  size_t count = 0;
  void hand_over(RankSelector& selector) {
    for (size_t k = 0; k < count; ++k) selector.gather(target[k], value[k]);
    count = 0;
  }
};

// Pass 2 over one block: the squares about the mean, the values of wanted
// buckets noted.
TALVENOR_NOINLINE long double squares_and_targets(const double* values, size_t count, double mean,
                                                  long double squares,
                                                  const RankSelector& selector, Hits* hits) {
  size_t noted = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = values[i];
    long double d = v - mean;
    squares += d * d;
    int t = selector.target_of(v);
    hits->target[noted] = t;
    hits->value[noted] = v;
    noted += t >= 0;
  }
  hits->count = noted;
  return squares;
}

// A block's boxplot outliers, in order.
struct Outliers {
  double value[BLOCK];
  size_t count = 0;
  void hand_over(Boxplot::Scan* scan) {
    if (scan != nullptr) scan->outliers.insert(scan->outliers.end(), value, value + count);
    count = 0;
  }
};

// The third and fourth powers of the standardized values (double sums).
struct Powers {
  double sum3 = 0.0, sum4 = 0.0;
};

// Pass 3 over one block with a boxplot: the powers and the scan.
TALVENOR_NOINLINE void powers_and_scan(const double* values, size_t count, double mean, double sd,
                                       Powers* sums, Boxplot::Scan* scan, Outliers* outliers) {
  double sum3 = sums->sum3, sum4 = sums->sum4;
  size_t noted = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = values[i];
    double z = (v - mean) / sd;
    sum3 += z * z * z;
    sum4 += z * z * z * z;
    outliers->value[noted] = v;
    noted += scan->note(v);
  }
  outliers->count = noted;
  sums->sum3 = sum3;
  sums->sum4 = sum4;
}

}  // namespace

// One collector's analysis between its passes.
struct MetaNumeric::UnsortedAnalysis {
  MetaNumeric* meta;
  const double* values;
  size_t size;
  unsigned int n_values;
  FirstPass first;
  long double m = 0.0L;
  long double correction = 0.0L;
  long double squares = 0.0L;
  Powers powers;
  std::unique_ptr<RankSelector> selector;
  Histogram* counted = nullptr;
  std::unique_ptr<Boxplot::Scan> scan;
  std::vector<size_t> ranks;
  std::vector<double> at;
  size_t quantile_rank[QUANTILES_COUNT];
  double quantile_fraction[QUANTILES_COUNT];
  int hinge_ranks[4];
  Hits hits;
  Outliers outliers;

  explicit UnsortedAnalysis(MetaNumeric* meta)
      : meta(meta),
        values(meta->unsorted_values),
        size(static_cast<size_t>(meta->unsorted_count)),
        n_values(static_cast<unsigned int>(meta->unsorted_count)) {}

  bool counting() const { return selector->counting(); }
  // A step that may fail on a figure: reported as the collector's finalize
  // reports it.
  template <typename Step>
  void guarded(Step step) {
    try {
      step();
    } catch (const PlotException& e) {
      meta->rethrow_plot_failure(e);
    }
  }
  double value_at(size_t rank) const {
    return at[std::find(ranks.begin(), ranks.end(), rank) - ranks.begin()];
  }

  // After the first pass: the extremes, the first mean, the counters.
  void start() {
    m = first.sum / n_values;
    meta->min = first.lo;
    meta->max = first.hi;
    selector.reset(new RankSelector(n_values, first.lo, first.hi));
    if (meta->histogram_on) {
      meta->histogram = Histogram::start_unsorted(meta->actual_name, values, (int)size, 1000,
                                                  first.finite_lo, first.finite_hi, first.finite);
    }
    counted = meta->histogram;
  }

  // Pass 1 alone (or its rest from `from`).
  void pass1(size_t from) {
    const double* v = values + from;
    const size_t count = size - from;
    if (counting()) {
      correction = counted != nullptr
                       ? correction_and_counts<true>(v, count, m, correction, *selector, counted)
                       : correction_and_counts<false>(v, count, m, correction, *selector, nullptr);
      return;
    }
    // Few values or an infinite range: the selector keeps them.
    correction = stat_sum_of_differences(v, count, m, correction);
    for (size_t i = 0; i < count; ++i) selector->first_pass(v[i]);
    if (counted != nullptr)
      for (size_t i = 0; i < count; ++i) counted->add_value(v[i]);
  }

  // After pass 1: the mean, the histogram, the ranks wanted.
  void plan() {
    if (std::isfinite(static_cast<double>(m))) m += correction / n_values;
    meta->mean = static_cast<double>(m);
    if (counted != nullptr) {
      counted->finish_unsorted(first.finite);
      if (meta->description != nullptr) counted->set_title(meta->description);
    }
    // The ranks that stat_median, stat_quantile and the boxplot hinges read.
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      double index = 1.0 + (n_values - 1u) * meta->quantiles[q][0];
      double lower = std::floor(index);
      quantile_fraction[q] = index - lower;
      quantile_rank[q] = static_cast<size_t>(lower) - 1u;
      ranks.push_back(quantile_rank[q]);
      ranks.push_back(std::min<size_t>(quantile_rank[q] + 1u, n_values - 1u));
    }
    ranks.push_back((n_values - 1u) / 2u);
    ranks.push_back(n_values / 2u);
    if (n_values >= 2) ranks.push_back(n_values / 2u - 1u);
    Boxplot::hinge_ranks((int)size, hinge_ranks);
    for (int r : hinge_ranks) ranks.push_back(static_cast<size_t>(r));
    selector->plan(ranks);
  }

  // Pass 2 over [from, to), whole blocks from `from`.
  void pass2(size_t from, size_t to) {
    const double mean = meta->mean;
    if (!counting()) {
      squares = stat_sum_of_squares(values + from, to - from, mean, squares);
      return;
    }
    for (size_t start = from; start < to; start += BLOCK) {
      squares = squares_and_targets(values + start, std::min(BLOCK, to - start), mean, squares,
                                    *selector, &hits);
      hits.hand_over(*selector);
    }
  }

  // After pass 2: the standard deviation, the order statistics, the scan.
  void select() {
    meta->sd = std::sqrt(static_cast<double>(squares / (n_values - 1u)));
    at = selector->finish();
    selector.reset();
    for (int q = 0; q < QUANTILES_COUNT; ++q) {
      size_t i = quantile_rank[q];
      double f = quantile_fraction[q];
      double a = value_at(i);
      double value = a;
      if (!(f == 0.0 || f == 1.0 || i + 1u >= n_values)) {
        double b = value_at(i + 1u);
        value = b == a ? a : (1.0 - f) * a + f * b;
      }
      meta->quantiles[q][1] = value;
    }
    if (n_values % 2u == 1u)
      meta->median = value_at((n_values - 1u) / 2u);
    else
      meta->median = (value_at(n_values / 2u - 1u) + value_at(n_values / 2u)) / 2.0;
    if (meta->boxplot_on && std::isfinite(meta->median)) {
      double hinge_values[4];
      for (int k = 0; k < 4; ++k) hinge_values[k] = value_at(static_cast<size_t>(hinge_ranks[k]));
      scan.reset(new Boxplot::Scan((int)size, hinge_values));
    }
  }

  // Pass 3 over [from, to), whole blocks from `from`.
  void pass3(size_t from, size_t to) {
    const double mean = meta->mean, sd = meta->sd;
    if (scan == nullptr) {
      stat_sums_of_powers(values + from, to - from, mean, sd, &powers.sum3, &powers.sum4);
      return;
    }
    for (size_t start = from; start < to; start += BLOCK) {
      powers_and_scan(values + start, std::min(BLOCK, to - start), mean, sd, &powers, scan.get(),
                      &outliers);
      outliers.hand_over(scan.get());
    }
  }

  // After pass 3: skewness, kurtosis, the boxplot.
  void finish() {
    meta->skewness = powers.sum3 / n_values;
    meta->kurtosis = powers.sum4 / n_values - 3.0;
    if (scan == nullptr) return;
    // Skewed columns have hundreds of thousands of outliers.
    sort_values(scan->outliers.data(), scan->outliers.size());
    scan->outliers_sorted = true;
    meta->boxplot = Boxplot::create_scanned(meta->actual_name, values, meta->median, *scan);
    if (meta->boxplot != nullptr) {
      meta->boxplot->set_summary(meta->quantiles[0][1], meta->quantiles[3][1],
                                 meta->quantiles[4][1], meta->quantiles[5][1],
                                 meta->quantiles[8][1]);
      if (meta->description != nullptr) meta->boxplot->set_title(meta->description);
    }
  }
};

void MetaNumeric::analyze_unsorted(MetaNumeric* meta) {
  const int largest = meta->unsorted_count;
  try {
    // Each pass reads every value: the check between them keeps an
    // interrupt from waiting for the whole column.
    UnsortedAnalysis a(meta);
    first_pass(a.values, a.size, &a.first);
    check_user_interrupt();
    a.guarded([&] { a.start(); });
    a.pass1(0);
    check_user_interrupt();
    a.guarded([&] { a.plan(); });
    a.pass2(0, a.size);
    check_user_interrupt();
    a.select();
    a.pass3(0, a.size);
    check_user_interrupt();
    a.guarded([&] { a.finish(); });
  } catch (const std::bad_alloc&) {
    throw MetaException("MetaNumeric", "finalize()", __LINE__, 2,
                        (int)(largest * sizeof(double)));
  }
}
