// Skewness and kurtosis of the high-quality effects after removing the most
// significant markers (p-value of (effect / stderr)^2), per fraction kept.
#ifndef TALVENOR_QC_META_RATIO_H
#define TALVENOR_QC_META_RATIO_H

#include "meta.h"
#include "meta_numeric.h"
#include "value_sort.h"

class MetaRatio : public Meta {
 public:
  static const int FRACTIONS_COUNT = 5;
  static const double RATIO_FRACTIONS[FRACTIONS_COUNT];  // 0.5 0.75 0.95 0.99 1

  MetaRatio(MetaNumeric* effect_source, MetaNumeric* stderr_source, unsigned int heap_size);
  ~MetaRatio() override;

  double get_memory_usage() const override;
  // The field is ignored.
  void put(char* field) override;
  void finalize() override;
  bool is_current_na() const override { return false; }
  // Both write nothing: the numbers go to the CSV report.
  void print_txt(std::ostream&) override {}
  void print_html(std::ostream&, char) override {}

  MetaNumeric* get_effect_source() const { return effect_source; }
  MetaNumeric* get_stderr_source() const { return stderr_source; }
  // FRACTIONS_COUNT values each, NaN when nothing was collected.
  const double* get_skewness_by_fraction() const { return skewness_by_fraction; }
  const double* get_kurtosis_by_fraction() const { return kurtosis_by_fraction; }
  int get_n() const { return n; }

  // The store of pairs as allocated, filled or not.
  void* get_store() { return pairs; }
  size_t get_store_bytes() const { return pairs != nullptr ? heap_size * sizeof(KeyedValue) : 0; }

 private:

  MetaNumeric* effect_source;
  MetaNumeric* stderr_source;
  int n = 0;
  KeyedValue* pairs = nullptr;  // {p-value, effect}
  unsigned int heap_size;
  double skewness_by_fraction[FRACTIONS_COUNT];
  double kurtosis_by_fraction[FRACTIONS_COUNT];
};

#endif
