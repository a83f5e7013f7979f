// Statistics of a column restricted to the lines that pass every filter.
#include "meta_filtered.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "../base/exception.h"
#include "../base/platform.h"
#include "../base/statistics.h"
#include "../plots/qqplot.h"
#include "value_sort.h"

namespace {

const char* const CLASS_NAME = "MetaFiltered";
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Upper-tail 1-df chi-square statistic of a two-sided p-value.
inline double chi_square_of(double p) {
  double z = platform_qnorm(p / 2.0, 0.0, 1.0, false, false);
  return z * z;
}

// Whether two mark sets agree on the first `count` positions.
bool same_marks(const BitArray& a, const BitArray& b, unsigned long int count) {
  unsigned long int bytes = (count + 7) / 8;
  const unsigned char* x = a.get_bits();
  const unsigned char* y = b.get_bits();
  unsigned long int common = bytes;
  if (common > a.get_byte_count()) common = a.get_byte_count();
  if (common > b.get_byte_count()) common = b.get_byte_count();
  if (common > 0 && std::memcmp(x, y, common) != 0) return false;
  for (unsigned long int i = common; i < bytes; ++i) {
    unsigned char u = i < a.get_byte_count() ? x[i] : 0;
    unsigned char v = i < b.get_byte_count() ? y[i] : 0;
    if (u != v) return false;
  }
  return true;
}

}  // namespace

MetaFiltered::MetaFiltered(MetaNumeric* source, unsigned int heap_size)
    : MetaNumeric(0), source(source), lambda(NOT_A_NUMBER) {
  if (source == nullptr)
    throw MetaException(CLASS_NAME, "MetaFiltered( unsigned int )", __LINE__, 0, "source");
  marks = new BitArray(heap_size);
  try {
    source->subsets.push_back(this);
  } catch (const std::bad_alloc&) {
    delete marks;
    marks = nullptr;
    throw MetaException(CLASS_NAME, "MetaFiltered( unsigned int )", __LINE__, 2,
                        (int)sizeof(void*));
  }
}

MetaFiltered::~MetaFiltered() {
  delete marks;
  for (auto& entry : filters) delete entry.second;
}

void MetaFiltered::add_dependency(MetaNumeric* column) {
  if (column == nullptr)
    throw MetaException(CLASS_NAME, "add_dependency( MetaNumeric* )", __LINE__, 0, "column");
  dependencies.push_back(column);
}

void MetaFiltered::add_filter(MetaNumeric* column, Evaluable* predicate) {
  static const char* const METHOD = "add_filter( MetaNumeric*, Evaluable* )";
  if (column == nullptr || predicate == nullptr) {
    delete predicate;
    throw MetaException(CLASS_NAME, METHOD, __LINE__, 0,
                        column == nullptr ? "column" : "predicate");
  }
  try {
    if (!filters.emplace(column, predicate).second) {
      delete predicate;  // one predicate per column: the first one stays
      return;
    }
    filter_list.assign(filters.begin(), filters.end());
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, METHOD, __LINE__, 2, (int)sizeof(*predicate));
  }
}

double MetaFiltered::get_memory_usage() const {
  return marks != nullptr ? marks->get_byte_count() / 1048576.0 : 0.0;
}

void MetaFiltered::turn_non_numeric() {
  MetaNumeric::turn_non_numeric();
  delete marks;
  marks = nullptr;
}

MetaFiltered::Outcome MetaFiltered::evaluate_filters() const {
  for (MetaNumeric* column : dependencies) {
    if (!column->numeric) return OUTCOME_NON_NUMERIC;
    if (column->current_na) return OUTCOME_REJECTED;
  }
  for (const auto& filter : filter_list) {
    MetaNumeric* column = filter.first;
    if (!column->numeric) return OUTCOME_NON_NUMERIC;
    if (column->current_na) return OUTCOME_REJECTED;
    if (!filter.second->evaluate(column->current_value)) return OUTCOME_REJECTED;
  }
  return OUTCOME_PASSED;
}

bool MetaFiltered::same_filters(const MetaFiltered& other) const {
  if (dependencies != other.dependencies || filter_list.size() != other.filter_list.size())
    return false;
  for (size_t i = 0; i < filter_list.size(); ++i) {
    if (filter_list[i].first != other.filter_list[i].first) return false;
    if (!filter_list[i].second->same_test(*other.filter_list[i].second)) return false;
  }
  return true;
}

void MetaFiltered::put(char*) {
  // The filters are tested only when the outcome matters.
  bool needed = numeric && source->numeric && !source->current_na;
  put_line(needed ? evaluate_filters() : OUTCOME_PASSED);
}

void MetaFiltered::settle_lines(const std::vector<unsigned char>& bits, unsigned long int count) {
  if (!numeric) return;
  if (!source->numeric) {
    turn_non_numeric();
    return;
  }
  // Every line with the source's field missing counted as missing here.
  n_nas = source->n_nas;
  n = static_cast<int>(count);
  marks->assign(bits.data(), bits.size());
}

double MetaFiltered::compute_lambda(const double* sorted, int count) {
  double q = platform_qchisq(0.5, 1.0, false, false);
  if (sorted[0] >= 0.0 && sorted[count - 1] <= 1.0) {
    // On [0, 1] the statistic falls as p rises, so its median comes from
    // the middle p-values alone: no transform and sort of every value.
    double m;
    if (count % 2 == 1)
      m = chi_square_of(sorted[(count - 1) / 2]);
    else
      m = (chi_square_of(sorted[count / 2]) + chi_square_of(sorted[count / 2 - 1])) / 2.0;
    return m / q;
  }
  double* statistics = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (statistics == nullptr)
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(count * sizeof(double)));
  const std::unique_ptr<double, void (*)(void*)> owned(statistics, std::free);
  for (int i = 0; i < count; ++i) statistics[i] = chi_square_of(sorted[i]);
  // NaN (p above 2) would break the radix order; keep them last like a
  // comparison sort that treats them as largest.
  int finite = 0;
  for (int i = 0; i < count; ++i)
    if (!std::isnan(statistics[i])) statistics[finite++] = statistics[i];
  double m = NOT_A_NUMBER;
  try {
    sort_values(statistics, finite);
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(count * sizeof(double)));
  }
  if (finite == count) m = stat_median(statistics, count);
  return m / q;
}

bool MetaFiltered::hand_over_values() {
  if (data == nullptr) return false;
  for (MetaFiltered* other : source->subsets) {
    if (other == this || other->finalized || !other->numeric || other->marks == nullptr ||
        other->adopted_sorted != nullptr || other->n != n)
      continue;
    if (!same_marks(*marks, *other->marks, static_cast<unsigned long int>(source->n))) continue;
    other->adopted_sorted = data;
    other->adopted_moments[0] = mean;
    other->adopted_moments[1] = sd;
    other->adopted_moments[2] = skewness;
    other->adopted_moments[3] = kurtosis;
    data = nullptr;
    return true;
  }
  if (n != source->n || source->adopted_sorted != nullptr) return false;
  for (MetaFiltered* other : source->subsets)
    if (other != this && !other->finalized && other->numeric) return false;
  // Every stored value passed and nobody needs the input order any more.
  source->release_data();
  source->adopted_sorted = data;
  source->adopted_moments[0] = mean;
  source->adopted_moments[1] = sd;
  source->adopted_moments[2] = skewness;
  source->adopted_moments[3] = kurtosis;
  data = nullptr;
  return true;
}

bool MetaFiltered::begin_unsorted_finalize() {
  if (source->n < 1 || !numeric || n == 0 || adopted_sorted != nullptr || qqplot_on) return false;
  finalized = true;
  // The marked values in input order, gathered once into scratch memory:
  // the analysis passes then read them in a row, and the source may go.
  if (marks->count_marks() != static_cast<unsigned long int>(n))
    throw BitArrayException("BitArray", "filter( const double* , double* , unsigned long int )",
                            __LINE__, 1, "size");
  try {
    gathered.reset(new Scratch((static_cast<size_t>(n) + 1) * sizeof(double)));
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)((n + 1) * sizeof(double)));
  }
  double* values = static_cast<double*>(gathered->get());
  marks->filter(source->get_data(), values, static_cast<unsigned long int>(source->n));
  delete marks;
  marks = nullptr;
  unsorted_values = values;
  unsorted_count = n;
  return true;
}

void MetaFiltered::end_unsorted_finalize() {
  unsorted_values = nullptr;
  gathered.reset();
  release_data();
}

void MetaFiltered::rethrow_plot_failure(const PlotException& e) { throw e; }

void MetaFiltered::finalize() {
  if (begin_unsorted_finalize()) {
    finalize_unsorted();
    return;
  }
  const int pending_subsets = source->pending_qq_subsets();
  size_t buffer_size = 0;
  finalized = true;
  if (source->n < 1) {
    turn_non_numeric();
    std::free(adopted_sorted);
    adopted_sorted = nullptr;
    return;
  }
  if (numeric && n == 0) {
    if (qqplot_on) qqplot = Qqplot::create(description, color, nullptr, NOT_A_NUMBER, 0);
  } else if (numeric) {
    if (adopted_sorted != nullptr) {
      data = adopted_sorted;
      adopted_sorted = nullptr;
      mean = adopted_moments[0];
      sd = adopted_moments[1];
      skewness = adopted_moments[2];
      kurtosis = adopted_moments[3];
      compute_order_statistics(data, n);
      create_figures(data, n);
    } else {
      if (source->subset_buffer != nullptr && source->subset_buffer_size >= (size_t)n + 1) {
        data = source->subset_buffer;
        source->subset_buffer = nullptr;
      } else {
        data = static_cast<double*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(double)));
        if (data == nullptr)
          throw MetaException(CLASS_NAME, "MetaFiltered( unsigned int )", __LINE__, 2,
                              (int)((n + 1) * sizeof(double)));
        buffer_size = static_cast<size_t>(n) + 1;
      }
      if (buffer_size == 0) buffer_size = source->subset_buffer_size;
      marks->filter(source->get_data(), data, static_cast<unsigned long int>(source->n));
      // Only the QQ plot needs every value in order. Several such subsets of
      // one column walk the column's order instead of each sorting a copy.
      if (pending_subsets > 1 || source->shared_order != nullptr) {
        compute_moments(data, n);
        const KeyedValue* order = source->get_shared_order();
        // Every bit of the bytes: a mark may lie past the initial bit count
        // in the last byte, where the array did not need to grow.
        // Without a branch on the mark, which follows no pattern in value
        // order: every value is written, the marked ones are kept (the
        // buffer has the spare element).
        const unsigned char* bits = marks->get_bits();
        const unsigned long int bytes = marks->get_byte_count();
        int j = 0;
        for (int k = 0; k < source->n && j < n; ++k) {
          unsigned long int position = static_cast<unsigned long int>(order[k].value);
          unsigned long int byte = position >> 3;
          const bool inside = byte < bytes;
          unsigned int marked = (bits[inside ? byte : 0] >> (7u - (position & 7u))) & inside;
          data[j] = order[k].key;
          j += static_cast<int>(marked);
        }
        compute_order_statistics(data, n);
      } else {
        compute_statistics(data, n);
      }
      create_figures(data, n);
    }
    if (qqplot_on) {
      qqplot = Qqplot::create(description, color, data, NOT_A_NUMBER, n);
      lambda = compute_lambda(data, n);
      qqplot->set_lambda(1, lambda);
    }
    hand_over_values();
  }
  delete marks;
  marks = nullptr;
  if (data != nullptr && buffer_size > 0 && source->subset_buffer == nullptr &&
      source->pending_qq_subsets() > 0) {
    source->subset_buffer = data;  // the next QQ-plotted subset fills it again
    source->subset_buffer_size = buffer_size;
    data = nullptr;
  }
  release_data();
}

void MetaFiltered::print_txt(std::ostream&) {}

void MetaFiltered::print_html(std::ostream&, char) {}
