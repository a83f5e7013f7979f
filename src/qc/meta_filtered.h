// Statistics of another column's values restricted to the lines on which
// every filter column passes its predicate. While the file is read only the
// positions of accepted source values are marked; the values are taken from
// the source at finalization, which must therefore run before the source's
// own finalize. P-value subsets also get a QQ plot and the genomic-control
// inflation factor.
#ifndef TALVENOR_QC_META_FILTERED_H
#define TALVENOR_QC_META_FILTERED_H

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "bit_array.h"
#include "evaluable.h"
#include "meta_numeric.h"

class MetaFiltered : public MetaNumeric {
 public:
  friend class MetaNumeric;
  // heap_size: initial number of marks (the array grows on demand).
  MetaFiltered(MetaNumeric* source, unsigned int heap_size);
  ~MetaFiltered() override;

  // A column whose field must not be missing on a line (borrowed).
  void add_dependency(MetaNumeric* column);
  // Takes ownership of the predicate; a second one for the same column is
  // deleted and not stored.
  void add_filter(MetaNumeric* column, Evaluable* predicate);
  MetaNumeric* get_source() const { return source; }

  double get_memory_usage() const override;
  // The field is ignored: reads the current values of source and filters.
  void put(char* field) override;

  // Whether a line passes the filters, the same for every subset with
  // equal dependencies and filters.
  enum Outcome { OUTCOME_PASSED, OUTCOME_REJECTED, OUTCOME_NON_NUMERIC };
  // Tests the dependencies and filters on the current line.
  Outcome evaluate_filters() const;
  // put() with the outcome already known (the data pass tests each
  // distinct filter set once per line for all its subsets).
  void put_line(Outcome outcome) {
    if (!numeric) return;
    if (!source->numeric || (outcome == OUTCOME_NON_NUMERIC && !source->current_na)) {
      turn_non_numeric();
      return;
    }
    // Only a value marked on this very line is current; the derived
    // collectors must never see the value of an earlier line. Without
    // branches: the outcome varies from line to line.
    const bool missing = source->current_na;
    const bool kept = !missing & (outcome == OUTCOME_PASSED) & source->current_valid;
    n_nas += missing;
    current_na = missing | (outcome != OUTCOME_PASSED);
    current_valid = kept;
    current_value = kept ? source->current_value : std::numeric_limits<double>::quiet_NaN();
    n += kept;
    // (source->n is at least 1 when kept.)
    marks->put_bit(static_cast<unsigned long int>(source->n - kept), kept);
  }
  // For a subset that skipped put_line: a line on which its filters
  // turned non-numeric.
  void put_non_numeric_line() {
    if (numeric && source->numeric && !source->current_na) turn_non_numeric();
  }
  // For a subset that skipped put_line, after the last line: marks holds a
  // bit per stored value of the source (first value highest), count of
  // them set. Leaves the counts and marks that put_line on every line would
  // have left (not the current values of the last line, which nobody reads).
  void settle_lines(const std::vector<unsigned char>& marks, unsigned long int count);
  // Whether both hold the same dependencies and equal filters, in order.
  bool same_filters(const MetaFiltered& other) const;
  const std::vector<MetaNumeric*>& get_dependencies() const { return dependencies; }
  const std::vector<std::pair<MetaNumeric*, Evaluable*>>& get_filters() const {
    return filter_list;
  }
  void finalize() override;
  bool begin_unsorted_finalize() override;
  // Nothing: the reports read the getters.
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  // Genomic-control lambda (NaN unless the QQ plot switch made one).
  double get_lambda() const { return lambda; }

 private:
  void end_unsorted_finalize() override;
  [[noreturn]] void rethrow_plot_failure(const PlotException& e) override;
  void turn_non_numeric();
  // Lambda = median of the 1-df chi-square statistics of the sorted
  // p-values over the median of the distribution.
  double compute_lambda(const double* sorted, int count);
  // Gives the sorted values to a later subset of the same source with the
  // same marks, or to the source when this subset holds every value;
  // returns whether someone took them.
  bool hand_over_values();

  MetaNumeric* source;
  std::vector<MetaNumeric*> dependencies;
  std::map<MetaNumeric*, Evaluable*> filters;
  // Flattened copy of filters for the per-line loop.
  std::vector<std::pair<MetaNumeric*, Evaluable*>> filter_list;
  BitArray* marks = nullptr;
  // The marked values between begin_unsorted_finalize and the analysis.
  std::unique_ptr<Scratch> gathered;
  double lambda;
  bool finalized = false;
};

#endif
