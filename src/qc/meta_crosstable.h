// Cross-tabulates the current values of two numeric collectors
// (imputed flag against used-for-imputation flag).
#ifndef TALVENOR_QC_META_CROSSTABLE_H
#define TALVENOR_QC_META_CROSSTABLE_H

#include <map>

#include "meta.h"
#include "meta_numeric.h"

class MetaCrossTable : public Meta {
 public:
  MetaCrossTable(MetaNumeric* row_source, MetaNumeric* column_source);
  ~MetaCrossTable() override;

  double get_memory_usage() const override;
  // The field is ignored.
  void put(char* field) override;
  void finalize() override {}
  bool is_current_na() const override { return false; }
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  MetaNumeric* get_row_source() const { return row_source; }
  MetaNumeric* get_column_source() const { return column_source; }
  // Every row holds every known column value (0 when never seen together).
  const std::map<double, std::map<double, int>>& get_cells() const { return cells; }
  const std::map<double, int>& get_row_totals() const { return row_totals; }
  const std::map<double, int>& get_column_totals() const { return column_totals; }
  int get_total() const { return total; }

 private:
  MetaNumeric* row_source;
  MetaNumeric* column_source;
  std::map<double, std::map<double, int>> cells;
  std::map<double, int> row_totals;
  std::map<double, int> column_totals;
  int total = 0;
};

#endif
