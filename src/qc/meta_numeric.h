// Numeric column: parses every field, keeps the valid numbers in one array
// (sized from the estimated line count, grown by 100000 values), and at the
// end computes the summary statistics and the histogram and boxplot data.
#ifndef TALVENOR_QC_META_NUMERIC_H
#define TALVENOR_QC_META_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../base/exception.h"
#include "number_parser.h"
#include "meta.h"
#include "plottable.h"
#include "value_sort.h"

class Evaluable;
class MetaFiltered;

class MetaNumeric : public Meta, public Plottable {
 public:
  static const int QUANTILES_COUNT = 9;
  static const int HEAP_INCREMENT = 100000;

  explicit MetaNumeric(unsigned int heap_size);
  ~MetaNumeric() override;

  enum FieldKind : unsigned char { FIELD_MISSING, FIELD_NON_NUMERIC, FIELD_NUMBER };
  // What a field holds, decided without touching the collector (so a
  // parsing thread can do it ahead); for FIELD_NUMBER *value is the number.
  FieldKind classify_field(const char* field, double* value) const {
    return classify_field(na_marker, minus_log10_scale, field, value);
  }
  // The same from a copy of the column's NA marker and scale: a parsing
  // thread reads its own copy, not the collector, whose fields the main
  // thread rewrites on every line (sharing those cache lines made the
  // parsing threads several times slower).
  static FieldKind classify_field(const char* na, bool minus_log10, const char* field,
                                  double* value) {
    if (Meta::is_na_marker(na, field)) return FIELD_MISSING;
    char* end = nullptr;
    *value = parse_number(field, &end);
    if (*end != '\0') return FIELD_NON_NUMERIC;
    if (std::isnan(*value)) return FIELD_MISSING;
    if (minus_log10) *value = std::pow(10.0, -*value);
    return FIELD_NUMBER;
  }
  // The column holds -log10 of the values (REGENIE's LOG10P): each number
  // is taken back to the value it stands for as it is read, so every
  // statistic sees the values themselves.
  void set_minus_log10_scale(bool on) { minus_log10_scale = on; }
  bool is_minus_log10_scale() const { return minus_log10_scale; }
  // put() of a field that classify_field read.
  void put_parsed(FieldKind kind, double value);

  double get_memory_usage() const override;
  void put(char* field) override;
  void finalize() override;
  bool is_current_na() const final { return current_na; }
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  // Plottable
  const char* get_name() const override { return common_name; }
  bool is_plottable() const override { return numeric; }
  void set_color(const char* color) override;
  const char* get_color() const override { return color; }
  void set_plots_enabled(bool histogram, bool boxplot, bool qqplot) override;
  void set_plot(Plot* plot) override { this->plot = plot; }
  bool histogram_enabled() const override { return histogram_on; }
  bool boxplot_enabled() const override { return boxplot_on; }
  bool qqplot_enabled() const override { return qqplot_on; }
  Histogram* get_histogram() const override { return histogram; }
  Boxplot* get_boxplot() const override { return boxplot; }
  Qqplot* get_qqplot() const override { return qqplot; }
  Plot* get_plot() const override { return plot; }

  // Order: min, max, median, skewness, kurtosis, quantiles.
  void set_statistics_shown(bool min, bool max, bool median, bool skewness, bool kurtosis,
                            bool quantiles);

  bool is_numeric() const { return numeric; }
  bool is_current_valid() const { return current_valid; }
  // NaN when the current field is missing, non-numeric or absent.
  double get_current_value() const { return current_value; }
  // Both at once: what a collector reading this one keeps of a line, for
  // use after later lines were put.
  struct Current {
    double value;
    bool valid;
  };
  Current get_current() const { return Current{current_value, current_valid}; }
  // Stored values in input order until finalize; nullptr afterwards.
  const double* get_data() const { return data; }
  // The store as allocated so far, filled or not.
  double* get_store() { return data; }
  size_t get_store_bytes() const {
    return data != nullptr ? static_cast<size_t>(heap_size) * sizeof(double) : 0;
  }
  int get_n() const { return n; }
  int get_n_nas() const { return n_nas; }
  double get_mean() const { return mean; }
  double get_sd() const { return sd; }
  double get_min() const { return min; }
  double get_max() const { return max; }
  double get_median() const { return median; }
  double get_skewness() const { return skewness; }
  double get_kurtosis() const { return kurtosis; }
  // The value of the quantile whose probability is exactly p; NaN otherwise.
  double get_quantile(double p) const;

  // Finalization in steps, for collectors whose statistics come without
  // sorting: begin_unsorted_finalize() is false when the collector
  // finalizes otherwise; else finalize_unsorted() finishes it. finalize()
  // calls both.
  virtual bool begin_unsorted_finalize();
  void finalize_unsorted();
  // The analysis between its passes (meta_numeric_analysis.cpp).
  struct UnsortedAnalysis;

 protected:
  friend class MetaFiltered;

  // The common part of every put: missing and non-numeric fields update the
  // state here; for FIELD_NUMBER the number is in parsed_value. Inline: it
  // runs for every numeric field of the file.
  FieldKind take_field(FieldKind kind, double value) {
    if (kind == FIELD_MISSING) return missing_field();
    current_na = false;
    if (kind == FIELD_NON_NUMERIC) {
      turn_non_numeric();
      return FIELD_NON_NUMERIC;
    }
    parsed_value = value;
    return FIELD_NUMBER;
  }
  FieldKind missing_field();
  void store_value(double v, const char* class_name) {
    if (n >= heap_size) grow_data(class_name);
    data[n++] = v;
  }
  void grow_data(const char* class_name);
  void release_data();
  void turn_non_numeric();
  // Moments of the values in their current (input) order; the values are
  // then sorted in place and the order statistics taken.
  void compute_statistics(double* values, int count);
  // Mean, standard deviation, skewness and kurtosis of values in input order.
  void compute_moments(const double* values, int count);
  // The stored values with their positions, ascending by value: built once
  // when several QQ-plotted subsets need this column in order, each then
  // walks it instead of sorting its own copy. Throws MetaException.
  const KeyedValue* get_shared_order();
  // QQ-plotted subsets of this column not finalized yet.
  int pending_qq_subsets() const;
  // Median, quantiles, min and max of values sorted ascending.
  void compute_order_statistics(const double* sorted, int count);
  // Every statistic and figure from values in any order, without sorting
  // them (moments as the statistics helpers compute them, order statistics
  // by selection, figures by counting): for collectors without QQ plot.
  // Of the values begin_unsorted_finalize made ready.
  static void analyze_unsorted(MetaNumeric* meta);
  // What finalize() leaves to do after the analysis.
  virtual void end_unsorted_finalize();
  // Throws what finalize() throws for this failure of a figure.
  [[noreturn]] virtual void rethrow_plot_failure(const PlotException& e);
  // Histogram and boxplot of the sorted values, as switched on; lets
  // PlotException out.
  void create_figures(double* sorted, int count);
  void print_txt_statistics(std::ostream& stream);
  // HTML block from the statistics table on.
  void print_html_statistics(std::ostream& stream, char path_separator);
  void print_non_numeric_txt(std::ostream& stream);
  void print_non_numeric_html(std::ostream& stream);

  // Filtered subsets of this column (borrowed; registered by MetaFiltered).
  std::vector<MetaFiltered*> subsets;
  // Sorted values and moments handed over by the last filtered subset when
  // it covered every stored value: finalize then has nothing to sort.
  double* adopted_sorted = nullptr;
  double adopted_moments[4];
  KeyedValue* shared_order = nullptr;
  // A buffer that the QQ-plotted subsets of this column pass on to each
  // other (fresh pages cost a kernel clear each time), with its capacity.
  double* subset_buffer = nullptr;
  size_t subset_buffer_size = 0;

  // What begin_unsorted_finalize made ready.
  const double* unsorted_values = nullptr;
  int unsorted_count = 0;
  double parsed_value = 0.0;
  int n = 0;
  int n_nas = 0;
  double mean = 0.0;
  double sd = 0.0;
  double min;
  double max;
  double median;
  double skewness = 0.0;
  double kurtosis = 0.0;
  double quantiles[QUANTILES_COUNT][2];
  bool numeric = true;
  bool minus_log10_scale = false;
  bool current_na = false;
  bool current_valid = false;
  double current_value;
  double* data = nullptr;
  int heap_size = 0;
  char* color = nullptr;
  bool histogram_on = true;
  bool boxplot_on = true;
  bool qqplot_on = true;
  Histogram* histogram = nullptr;
  Boxplot* boxplot = nullptr;
  Qqplot* qqplot = nullptr;
  Plot* plot = nullptr;
  bool show_min = true;
  bool show_max = true;
  bool show_median = true;
  bool show_skewness = true;
  bool show_kurtosis = true;
  bool show_quantiles = true;
};

#endif
